/*
 * Holds a copy of the provider's banner info and derives the title and address from it. rebuild()
 * alone refreshes that copy, at a swap of the provider and at each of its changes, while account
 * and language are read when the address is formed.
 */
#include "screens/connect/update_banner_model.h"

#include "platform/url_opener.h"
#include "screens/common/screen_texts.h"
#include "screens/common/update_target.h"

UpdateBannerModel::UpdateBannerModel(QObject *parent) : QObject(parent)
{
    followCatalogue(this, [this] { emit changed(); });
}

void UpdateBannerModel::setUpdates(UpdateProvider *updates)
{
    if (updates_ == updates) return;
    disconnect(watch_);
    updates_ = updates;
    if (updates_) watch_ = connect(updates_, &UpdateProvider::changed, this, &UpdateBannerModel::rebuild);
    rebuild();
}

void UpdateBannerModel::rebuild()
{
    // Without a provider the copy is emptied, which hides the banner.
    info_ = updates_ ? updates_->bannerInfo() : std::nullopt;
    emit changed();
}

QString UpdateBannerModel::title() const
{
    return info_ ? updateTitle(info_->version, screenCatalogue()) : QString();
}

QString UpdateBannerModel::downloadAddress() const
{
    if (!info_) return {};
    return updateTarget(*info_, account_ ? account_->webOrigin() : QString(), language_);
}

bool UpdateBannerModel::canOpen() const
{
    return info_ && UrlOpener::mayOpen(downloadAddress());
}

void UpdateBannerModel::openDownload()
{
    // Checked again here because QML can call this whatever the strip shows.
    if (!canOpen()) return;
    UrlOpener::instance().open(QUrl(downloadAddress(), QUrl::StrictMode)); // a failure to open shows nothing
}

void UpdateBannerModel::later()
{
    // info_ is left alone; the banner goes only when a later rebuild() finds no info.
    if (updates_) updates_->startSnooze();
}

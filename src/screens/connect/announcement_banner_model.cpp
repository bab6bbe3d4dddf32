/*
 * Keeps a copy of the provider's top announcement and derives the banner's texts, tone and action
 * from it. rebuild() takes a new copy when the provider is replaced or signals a change, and the
 * single changed() signal refreshes every property.
 */
#include "screens/connect/announcement_banner_model.h"

#include "platform/url_opener.h"
#include "screens/common/screen_texts.h"

AnnouncementBannerModel::AnnouncementBannerModel(QObject *parent) : QObject(parent) {}

void AnnouncementBannerModel::setAnnouncements(AnnouncementProvider *announcements)
{
    if (announcements_ == announcements) return;
    // Otherwise the previous provider would go on triggering rebuild().
    disconnect(watch_);
    announcements_ = announcements;
    if (announcements_)
        watch_ =
            connect(announcements_, &AnnouncementProvider::changed, this, &AnnouncementBannerModel::rebuild);
    // Goes first, so that rebuild() asks a provider that has already been given the language.
    handOverLanguage();
    rebuild();
}

void AnnouncementBannerModel::setLanguage(const QString &code)
{
    if (language_ == code) return;
    language_ = code;
    handOverLanguage();
    emit changed();
}

void AnnouncementBannerModel::handOverLanguage()
{
    // The announcement object ignores an empty or unchanged code.
    if (announcements_) announcements_->setLanguage(language_);
}

void AnnouncementBannerModel::rebuild()
{
    top_ = announcements_ ? announcements_->top() : std::nullopt;
    title_ = top_ ? top_->title : QString();
    body_ = top_ ? top_->body : QString();
    emit changed();
}

QString AnnouncementBannerModel::toneOf(const QString &style)
{
    if (style == QLatin1String("success") || style == QLatin1String("warning")) return style;
    return QStringLiteral("info");
}

QString AnnouncementBannerModel::tone() const
{
    return top_ ? toneOf(top_->style) : QString();
}

bool AnnouncementBannerModel::hasAction() const
{
    return top_ && !top_->ctaUrl.isEmpty() && !top_->ctaLabel.isEmpty() && UrlOpener::mayOpen(top_->ctaUrl);
}

void AnnouncementBannerModel::openAction()
{
    // QML can call this at any time, so the button's condition is tested again here.
    if (!hasAction()) return;
    UrlOpener::instance().open(QUrl(top_->ctaUrl, QUrl::StrictMode));
}

void AnnouncementBannerModel::dismiss()
{
    // The provider may be destroyed while top_ still holds its copy, so both are checked.
    if (announcements_ && top_) announcements_->startDismiss(top_->id);
}

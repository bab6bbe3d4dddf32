// The account configuration: its cache, its fetch with entity tag, and the event stream.
#include "account_provider.h"

#include "account_keys.h"
#include "account_service.h"
#include "storage_error.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/timings.h"
#include "platform/worker_pool.h"
#include "util/bounded_json.h"

#include <QDebug>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace {

std::optional<nlohmann::json> parseObject(const QString &text)
{
    auto value = boundedjson::tryParse(text.toStdString());
    if (!value.is_object()) return std::nullopt;
    return value;
}

} // namespace

QCoro::Task<> AccountProvider::loadConfigCache()
{
    QPointer<AccountProvider> self(this);
    Preferences &prefs = preferences_;
    if (prefs.contains(account_keys::configCacheStale)) {
        // An earlier session's document: not this one's to read.
        configEtag_.reset();
        prefs.remove(account_keys::configEtag);
        try {
            co_await SecureStore::instance().remove(account_keys::configCache);
            if (self) prefs.remove(account_keys::configCacheStale);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[account] could not drop an earlier session's configuration:" << e.what();
        }
        co_return;
    }
    try {
        configEtag_ = prefs.getString(account_keys::configEtag);
    } catch (const PreferencesTypeError &) {
        configEtag_.reset();
    }

    std::optional<QString> text;
    try {
        text = co_await SecureStore::instance().read(account_keys::configCache);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[account] secure storage read failed:" << e.what();
    }
    if (!self) co_return;
    bool olderCopy = false;
    if (!text) {
        try {
            text = prefs.getString(account_keys::configCache);
        } catch (const PreferencesTypeError &) {
        }
        olderCopy = text.has_value();
    }
    replaceConfigCache(text ? parseObject(*text) : std::nullopt);
    if (!configCache_) {
        // A tag without its document would make the back end answer "unchanged" to nothing.
        configEtag_.reset();
        prefs.remove(account_keys::configEtag);
        if (text) {
            // Unreadable now is unreadable at every start: it goes, and the next fetch replaces it.
            qDebug().noquote() << "[account] dropping the unreadable cached configuration";
            if (olderCopy) {
                prefs.remove(account_keys::configCache);
            } else {
                try {
                    co_await SecureStore::instance().remove(account_keys::configCache);
                } catch (const std::exception &e) {
                    qDebug().noquote() << "[account] secure storage remove failed:" << e.what();
                }
            }
        }
        co_return;
    }
    if (olderCopy) {
        try {
            co_await SecureStore::instance().write(account_keys::configCache, *text);
            prefs.remove(account_keys::configCache);
        } catch (const std::exception &e) {
            noteSecureWriteFailure(QStringLiteral("[account] secure storage write failed: ") + QString::fromUtf8(e.what()));
        }
    }
}

QCoro::Task<> AccountProvider::resetConfigCache()
{
    // Dropped in memory whatever the stores say: the first request under the new session carries no tag.
    replaceConfigCache(std::nullopt);
    configEtag_.reset();
    QPointer<AccountProvider> self(this);
    Preferences &prefs = preferences_;
    bool removed = false;
    try {
        auto turn = co_await secureQueue_.enter();
        co_await SecureStore::instance().remove(account_keys::configCache);
        removed = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[account] could not drop the cached configuration:" << e.what();
    }
    if (!self) co_return;
    // What stays there is an earlier session's: never read, at the next start included, until a
    // document of this session replaces it.
    if (!removed && !prefs.setBool(account_keys::configCacheStale, true))
        qDebug().noquote() << "[account] could not mark the cached configuration as an earlier session's";
    for (const QString &key : {account_keys::configCache, account_keys::configEtag}) {
        if (!prefs.remove(key)) qDebug().noquote() << "[account] could not remove" << key;
    }
}

void AccountProvider::setConfigLoaded()
{
    if (configLoaded_) return;
    configLoaded_ = true;
    emit changed();
}

QCoro::Task<AccountProvider::ConfigRefresh> AccountProvider::refreshConfig()
{
    if (!service_ || !session_) {
        setConfigLoaded();
        co_return ConfigRefresh::Failed;
    }
    QPointer<AccountProvider> self(this);
    const quint64 epoch = epoch_;
    const quint64 sequence = ++configFetchesStarted_;
    const LocationSelection selection = locationSelection_;
    auto service = service_;

    ClientConfigBlob blob;
    bool rejected = false;
    bool failed = false;
    bool sendTag = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // The tag is read when the request is made, so a retry sends the one current then.
            auto call = [this, self, service, selection, sendTag](QString token) {
                const std::optional<QString> tag = self && sendTag ? configEtag_ : std::nullopt;
                return service->getConfig(std::move(token), selection, tag);
            };
            blob = co_await withAccessToken(std::move(call));
        } catch (const AuthException &) {
            rejected = true;
        } catch (...) {
            failed = true;
        }
        if (!self) co_return ConfigRefresh::Failed;
        // "Unchanged" with nothing cached: ask once more for the whole document.
        if (rejected || failed || blob.config || configCache_ || !blob.etag) break;
        sendTag = false;
    }
    // A large document costs time to turn into the cached form and into its stored text: off the UI thread.
    std::optional<nlohmann::json> document;
    QString text;
    if (blob.config) {
        auto preparing = runOnWorker([config = std::move(*blob.config)]() mutable {
            nlohmann::json doc = std::move(config);
            QString dumped = QString::fromStdString(doc.dump());
            return std::make_pair(std::move(doc), std::move(dumped));
        });
        auto prepared = co_await std::move(preparing);
        if (!self) co_return ConfigRefresh::Failed;
        document = std::move(prepared.first);
        text = std::move(prepared.second);
    }
    if (epoch != epoch_) co_return ConfigRefresh::Failed; // the session it was fetched for is gone

    if (rejected) {
        if (authRejectionShouldLogout()) {
            co_await signOutAfterRejection();
            co_return ConfigRefresh::Failed;
        }
        setConfigLoaded();
        co_return ConfigRefresh::Failed;
    }
    if (failed) {
        setConfigLoaded();
        co_return ConfigRefresh::Failed;
    }
    // Unchanged, or a later-started fetch has already left its document.
    if (!document || sequence < configFetchApplied_) {
        setConfigLoaded();
        co_return ConfigRefresh::Unchanged;
    }

    configFetchApplied_ = sequence;
    replaceConfigCache(std::move(document));
    configEtag_ = blob.etag;

    const nlohmann::json &doc = *configCache_;
    const auto disabledIt = doc.find("policy_disabled");
    const auto overlayIt = doc.find("policy_overlay");
    const bool disabledOk = disabledIt == doc.end() || disabledIt->is_null() || disabledIt->is_boolean();
    const bool overlayOk = overlayIt == doc.end() || overlayIt->is_null() || overlayIt->is_array();
    if (!disabledOk || !overlayOk) {
        setConfigLoaded();
        co_return ConfigRefresh::Failed;
    }
    const bool disabled = disabledIt != doc.end() && disabledIt->is_boolean() && disabledIt->get<bool>();
    const nlohmann::json overlay =
        overlayIt != doc.end() && overlayIt->is_array() ? *overlayIt : nlohmann::json::array();
    if (core_.pushOverlay) core_.pushOverlay(disabled, QString::fromStdString(overlay.dump()));

    // The document goes first and the tag only with it, so a stored tag always names the stored document.
    const std::optional<QString> tag = configEtag_;
    bool documentStored = false;
    {
        auto turn = co_await secureQueue_.enter();
        if (!self) co_return ConfigRefresh::Failed;
        if (epoch == epoch_ && configFetchApplied_ == sequence) {
            try {
                co_await SecureStore::instance().write(account_keys::configCache, text);
                documentStored = true;
            } catch (const std::exception &e) {
                noteSecureWriteFailure(QStringLiteral("[account] secure storage write failed: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    if (!self) co_return ConfigRefresh::Failed;
    if (epoch == epoch_ && configFetchApplied_ == sequence) {
        Preferences &prefs = preferences_;
        if (documentStored && tag)
            prefs.setString(account_keys::configEtag, *tag);
        else
            prefs.remove(account_keys::configEtag);
        if (documentStored) prefs.remove(account_keys::configCacheStale);
    }
    configLoaded_ = true;
    emit changed();
    co_return ConfigRefresh::Updated;
}

// ---- event stream

void AccountProvider::startConfigStream()
{
    configStreamWanted_ = true;
    if (!configStream_ && !configStreamOpening_) openConfigStream();
}

void AccountProvider::dropConfigStream()
{
    if (!configStream_) return;
    configStream_->disconnect(this);
    configStream_->cancel();
    // It may be the sender of the signal being handled.
    configStream_.release()->deleteLater();
}

QCoro::Task<> AccountProvider::openConfigStream()
{
    if (!configStreamWanted_ || configStream_ || configStreamOpening_ || !service_ || !session_) co_return;
    QPointer<AccountProvider> self(this);
    configStreamOpening_ = true;
    auto service = service_;
    if (session_->expiresAt <
        Clock::instance().nowUtc().addMSecs(Timings::current().tokenRefreshMargin.count())) {
        bool refreshed = true;
        try {
            co_await refreshSession();
        } catch (...) {
            refreshed = false;
        }
        if (!self) co_return;
        if (!refreshed) {
            configStreamOpening_ = false;
            scheduleConfigStreamReconnect();
            co_return;
        }
    }
    if (configStreamWanted_ && session_ && !session_->accessToken.isEmpty() && !configStream_) {
        try {
            auto stream = service->streamConfigEvents(session_->accessToken);
            connect(stream.get(), &ConfigEventStream::eventReceived, this, [this] { onConfigStreamEvent(); });
            connect(stream.get(), &ConfigEventStream::closed, this,
                    [this] { scheduleConfigStreamReconnect(); });
            configStream_ = std::move(stream);
            configStream_->start();
        } catch (const std::exception &e) {
            // It rests until the next start.
            qDebug().noquote() << "[account] config stream could not be opened:" << e.what();
            configStream_.reset();
        }
    }
    configStreamOpening_ = false;
}

void AccountProvider::scheduleConfigStreamReconnect()
{
    dropConfigStream();
    if (!configStreamWanted_) return;
    const auto &steps = Timings::current().eventStreamBackoff;
    const int last = int(steps.size()) - 1;
    const int step = std::clamp(configStreamBackoffStep_, 0, last);
    configStreamReconnectTimer_->start(steps[step]);
    configStreamBackoffStep_ = std::min(step + 1, last);
}

void AccountProvider::onConfigStreamEvent()
{
    configStreamBackoffStep_ = 0;
    // Events coalesce: one fetch in flight, at most one more after it.
    if (streamFetchRunning_) {
        streamFetchPending_ = true;
        return;
    }
    runStreamFetches();
}

QCoro::Task<> AccountProvider::runStreamFetches()
{
    QPointer<AccountProvider> self(this);
    streamFetchRunning_ = true;
    do {
        // The back end sets the pace of events, not of requests: starts keep their distance. (A coarse
        // timer may wake a little early: it waits again for the rest.)
        while (!nextStreamFetch_.hasExpired()) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(nextStreamFetch_.remainingTime()));
            co_await std::move(pause);
            if (!self) co_return;
            if (!session_) break; // signed out meanwhile: nothing to fetch for
        }
        if (!session_) break;
        // Events up to here are all answered by this fetch.
        streamFetchPending_ = false;
        nextStreamFetch_.setRemainingTime(Timings::current().streamFetchSpacing);
        co_await refreshConfig();
        if (!self) co_return;
    } while (streamFetchPending_);
    streamFetchRunning_ = false;
}

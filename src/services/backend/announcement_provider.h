#pragma once

#include "announcement.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AccountProvider;
class AnnouncementService;
class AppLifecycle;
class QTimer;
enum class AppLifecycleState;

// The back end's notices for the signed-in user, in the interface language: polled from a sign-in to
// the next sign-out and on every resume in that time; emptied at sign-out.
class AnnouncementProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant top READ topValue NOTIFY changed)

public:
    // `lifecycle`: where resume notifications come from; the application's when null.
    explicit AnnouncementProvider(AppLifecycle *lifecycle = nullptr, QObject *parent = nullptr);
    ~AnnouncementProvider() override;

    const QList<Announcement> &items() const { return items_; }
    std::optional<Announcement> top() const;
    // The first notice as a gadget, or null.
    QVariant topValue() const;
    const QString &languageCode() const { return languageCode_; }

    // Called at creation and at every notification of the account provider.
    void attachAccount(AccountProvider *account);
    // Never fails; a failure keeps the list.
    QCoro::Task<> refresh();
    // An empty code or the one in use is ignored; another one is kept and fetched in.
    Q_INVOKABLE void setLanguage(const QString &code);
    // Removes every notice with that id at once, then tells the back end; never fails.
    QCoro::Task<> dismiss(QString id);
    Q_INVOKABLE void startDismiss(const QString &id) { dismiss(id); }
    void dispose() { stopPolling(); }

signals:
    void changed();

private:
    void startPolling();
    void stopPolling();
    void onLifecycle(AppLifecycleState state);

    QPointer<AppLifecycle> lifecycle_;
    QPointer<AccountProvider> account_;
    bool wasSignedIn_ = false;
    std::shared_ptr<AnnouncementService> service_;
    QTimer *pollTimer_ = nullptr;
    bool observing_ = false;
    QString languageCode_ = QStringLiteral("en");
    QList<Announcement> items_;
    // A late list is dropped when a newer one was applied, its language is no longer the one in use,
    // or its session is gone.
    quint64 started_ = 0;
    quint64 applied_ = 0;
};

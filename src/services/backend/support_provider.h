#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class AccountProvider;
class AppLifecycle;
class QTimer;
class SupportService;
enum class AppLifecycleState;

// The number of unread support replies, for the badges. It is polled from a sign-in to the next
// sign-out, and on every resume in that time; a sign-out sets it to 0.
class SupportProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)

public:
    // `lifecycle`: where resume notifications come from; the application's when null.
    explicit SupportProvider(AppLifecycle *lifecycle = nullptr, QObject *parent = nullptr);
    ~SupportProvider() override;

    int unreadCount() const { return unreadCount_; }

    // Called at creation and at every notification of the account provider.
    void attachAccount(AccountProvider *account);
    // Never fails; a failure keeps the count.
    QCoro::Task<> refresh();
    Q_INVOKABLE void startRefresh() { refresh(); }
    void dispose() { stop(); }

signals:
    void changed();

private:
    void start();
    void stop();
    void set(qint64 count);
    void onLifecycle(AppLifecycleState state);

    QPointer<AppLifecycle> lifecycle_;
    QPointer<AccountProvider> account_;
    std::shared_ptr<SupportService> service_;
    int unreadCount_ = 0;
    QTimer *pollTimer_ = nullptr;
    bool observing_ = false;
    bool wasSignedIn_ = false;
    // A late answer is dropped when a newer one was applied, or its session is gone.
    quint64 started_ = 0;
    quint64 applied_ = 0;
};

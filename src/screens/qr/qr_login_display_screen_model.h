#pragma once

#include "services/account/account_provider.h"
#include "services/account/session_records.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The waiting side of the QR sign-in: a one-time nonce from the back end shown as the sign-in URI,
// a countdown to its expiry and a poll every few seconds until another device approves it. The
// approval's session goes to the account state, which shows the main screen.
class QrLoginDisplayScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString uri READ uri NOTIFY stateChanged)
    Q_PROPERTY(int remainingSeconds READ remainingSeconds NOTIFY countdownChanged)
public:
    enum State { Loading, Waiting, Approving, Expired, Rejected, Error, Unsupported };
    Q_ENUM(State)

    explicit QrLoginDisplayScreenModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    // The first account set starts the sign-in.
    void setAccount(AccountProvider *account);
    State state() const { return state_; }
    // The QR code's text; "" until a nonce is known.
    QString uri() const;
    // Whole seconds to the expiry, never below zero.
    int remainingSeconds() const { return remainingSeconds_; }
    bool polling() const { return pollTimer_.isActive(); }
    bool counting() const { return countdownTimer_.isActive(); }

    // Asks for a new nonce (the buttons of the final states).
    Q_INVOKABLE void begin();

signals:
    // The account.
    void changed();
    // The state and the code shown.
    void stateChanged();
    // The seconds left, once a second while a code is shown.
    void countdownChanged();
    // The session was taken over: the page closes.
    void closeRequested();

private:
    QCoro::Task<> runBegin(quint64 generation);
    QCoro::Task<> poll(std::shared_ptr<AccountService> service, QString nonce, quint64 generation);
    void startPolling(std::shared_ptr<AccountService> service, const QString &nonce);
    void startTicker();
    void tick();
    void stopTimers();
    void setState(State state);
    qint64 remainingMs() const;

    QPointer<AccountProvider> account_;
    State state_ = Loading;
    std::optional<QrLoginStart> start_;
    QTimer pollTimer_;
    QTimer countdownTimer_;
    QMetaObject::Connection pollTick_;
    int remainingSeconds_ = 0;
    // Bumped by every begin, so that replies for an older nonce are dropped.
    quint64 generation_ = 0;
};

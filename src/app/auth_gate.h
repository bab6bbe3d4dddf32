#pragma once

#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

class AccountProvider;
class LockProvider;

// The root gate: what the window shows, from the account's and the lock's state. On every account
// notification with a session it points the tunnel's connect-error hook at a fresh reporter. While it
// shows the main screen or the lock screen it holds the account-configuration binder beside it.
class AuthGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the root gate")
    Q_PROPERTY(View view READ view NOTIFY viewChanged)
public:
    enum class View { Loading, Login, PinLock, Main };
    Q_ENUM(View)

    // Makes the connect-error hook of one reporter; called once per account notification with a session.
    using ReporterFactory = std::function<TunnelProvider::ConnectErrorHook(AccountProvider &)>;

    // Makes the binder that lives while a session is shown, on the main screen or behind the lock.
    using BinderFactory = std::function<std::unique_ptr<QObject>()>;

    AuthGate(AccountProvider &account, LockProvider &lock, TunnelProvider &tunnel, ReporterFactory reporters,
             BinderFactory binders = {}, QObject *parent = nullptr);
    ~AuthGate() override;

    View view() const { return view_; }
    QObject *binder() const { return binder_.get(); }

    static View decide(bool accountLoaded, bool hasSession, bool lockLoaded, bool hasPin, bool locked);

signals:
    void viewChanged();
    // The main screen went away (locked or signed out): whatever was open above the gate must close.
    void leftMain();

private:
    void onAccountChanged();
    void update();

    AccountProvider &account_;
    LockProvider &lock_;
    TunnelProvider &tunnel_;
    ReporterFactory reporters_;
    BinderFactory binders_;
    std::unique_ptr<QObject> binder_;
    View view_ = View::Loading;
};

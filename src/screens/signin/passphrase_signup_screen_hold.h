#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>

class AccountProvider;

// Keeps a new anonymous account's number and passphrase, in memory only, when the disclosure page
// was closed without the user's consent (the application locked). The next disclosure page takes
// them back, so the only showing of them is not lost. A passphrase created on the login-methods page
// is kept the same way, for as long as the session it was made in lasts. Reached in QML as
// `PassphraseDisclosure`.
class PassphraseSignupScreenHold : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PassphraseDisclosure)
    QML_SINGLETON
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)
    Q_PROPERTY(bool loginMethodsHeld READ loginMethodsHeld NOTIFY heldChanged)
public:
    struct Credentials {
        QString accountNumber;
        QString passphrase;
    };

    explicit PassphraseSignupScreenHold(QObject *parent);
    ~PassphraseSignupScreenHold() override;

    bool held() const { return credentials_.has_value(); }
    void park(Credentials credentials);
    std::optional<Credentials> take();

    bool loginMethodsHeld() const { return loginMethods_.has_value(); }
    // Kept until taken or until `account`'s session ends.
    void parkLoginMethods(QString passphrase, AccountProvider *account);
    // The passphrase parked under `account`'s current session, if any.
    std::optional<QString> takeLoginMethods(AccountProvider *account);

    static PassphraseSignupScreenHold &instance();
    static PassphraseSignupScreenHold *create(QQmlEngine *, QJSEngine *);

signals:
    void heldChanged();

private:
    struct Parked {
        QString passphrase;
        QPointer<AccountProvider> account;
        quint64 epoch = 0;
    };
    bool sessionLasts(const Parked &parked) const;
    void dropEndedSession();

    std::optional<Credentials> credentials_;
    std::optional<Parked> loginMethods_;
};

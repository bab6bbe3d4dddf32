#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>

// Keeps a new anonymous account's number and passphrase, in memory only, when the disclosure page
// was closed without the user's consent (the application locked). The next disclosure page takes
// them back, so the only showing of them is not lost. Reached in QML as `PassphraseDisclosure`.
class PassphraseSignupScreenHold : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PassphraseDisclosure)
    QML_SINGLETON
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)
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

    static PassphraseSignupScreenHold &instance();
    static PassphraseSignupScreenHold *create(QQmlEngine *, QJSEngine *);

signals:
    void heldChanged();

private:
    std::optional<Credentials> credentials_;
};

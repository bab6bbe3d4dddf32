#pragma once

// Locks or unlocks the login collection of the session's GNOME keyring over D-Bus, as the user's
// keyring tool (or its own time-out) does. For tests under with_secret_service.sh, whose keyring's
// password is "test". The caller links Qt6::DBus.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

// A secret as the Secret Service carries it over D-Bus.
struct WireSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(WireSecret)

inline QDBusArgument &operator<<(QDBusArgument &out, const WireSecret &secret)
{
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}
inline const QDBusArgument &operator>>(const QDBusArgument &in, WireSecret &secret)
{
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

inline bool setKeyringLocked(bool locked)
{
    const QString name = QStringLiteral("org.freedesktop.secrets");
    const QString service = QStringLiteral("/org/freedesktop/secrets");
    const QString login = QStringLiteral("/org/freedesktop/secrets/collection/login");
    const auto call = [&](const QString &interface, const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(name, service, interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 30000);
    };
    const QString secretService = QStringLiteral("org.freedesktop.Secret.Service");
    if (locked) {
        const QDBusMessage reply = call(secretService, QStringLiteral("Lock"),
                                        {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(login)})});
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    // Unlocking asks for the password in a prompt; gnome-keyring also takes it over the bus.
    qDBusRegisterMetaType<WireSecret>();
    const QDBusMessage opened = call(secretService, QStringLiteral("OpenSession"),
                                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return false;
    const WireSecret password{opened.arguments().at(1).value<QDBusObjectPath>(), {}, "test",
                              QStringLiteral("text/plain")};
    const QDBusMessage reply = call(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                    QStringLiteral("UnlockWithMasterPassword"),
                                    {QVariant::fromValue(QDBusObjectPath(login)), QVariant::fromValue(password)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

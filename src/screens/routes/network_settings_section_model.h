#pragma once

#include "l10n/app_localizations.h"
#include "services/tunnel/tunnel_provider.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QVariantList>

#include <optional>

// One of the four DNS presets; the order of dnsPresets() is the order in which they are searched
// and listed.
struct DnsPreset {
    const char *key;
    const char *address;
    const char *shortName;
    QString (AppLocalizations::*pickerLabel)() const;
    const char *icon;
};
const QList<DnsPreset> &dnsPresets();

// The DNS server and the IPv6 switch of the tunnel, with the DNS picker's logic.
class NetworkSettingsSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(QString dnsShortLabel READ dnsShortLabel NOTIFY settingsChanged)
    Q_PROPERTY(QString dnsUpstream READ dnsUpstream NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList presets READ presets NOTIFY changed)
    Q_PROPERTY(bool disableIPv6 READ disableIPv6 NOTIFY settingsChanged)
    Q_PROPERTY(bool ipv6Locked READ ipv6Locked NOTIFY settingsChanged)
public:
    explicit NetworkSettingsSectionModel(QObject *parent = nullptr);

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);

    QString dnsUpstream() const;
    QString dnsShortLabel() const { return shortLabel(dnsUpstream()); }
    // key, address, label and icon of each preset, in order.
    QVariantList presets() const;
    bool disableIPv6() const;
    bool ipv6Locked() const;

    Q_INVOKABLE void choosePreset(const QString &address);
    // Applies the custom field; false when it held only blanks (nothing changed).
    Q_INVOKABLE bool applyCustom(const QString &text);
    // Ignored while the row is locked.
    Q_INVOKABLE void setDisableIPv6(bool disabled);

    // The DNS row's value: a preset's short name, else the address without a trailing ":53" when what
    // remains is a whole address (a host without ":", or an IPv6 address in brackets).
    static QString shortLabel(const QString &upstream);
    // The picker label of a preset address, else the address itself.
    static QString dnsLabel(const AppLocalizations &texts, const QString &address);
    // The trimmed custom text with ":53" added when it names no port; absent for a blank text.
    static std::optional<QString> normaliseCustom(const QString &text);
    static bool lockedIn(TunnelState state);

signals:
    // The tunnel, and the presets (their labels follow the language).
    void changed();
    // The tunnel's DNS and IPv6 settings and whether they may change now.
    void settingsChanged();

private:
    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection watch_;
};

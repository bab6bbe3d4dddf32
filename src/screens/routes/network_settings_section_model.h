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
    // The running tunnel refused the last change: it keeps dnsUpstream, and this says why.
    Q_PROPERTY(QString dnsError READ dnsError NOTIFY settingsChanged)
    // The custom field's last text names no address the core takes: the picker stays open and says so.
    Q_PROPERTY(bool customRefused READ customRefused NOTIFY customRefusedChanged)
    Q_PROPERTY(QVariantList presets READ presets NOTIFY changed)
    Q_PROPERTY(bool disableIPv6 READ disableIPv6 NOTIFY settingsChanged)
    Q_PROPERTY(bool ipv6Locked READ ipv6Locked NOTIFY settingsChanged)
public:
    explicit NetworkSettingsSectionModel(QObject *parent = nullptr);

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);

    QString dnsUpstream() const;
    QString dnsError() const;
    bool customRefused() const { return customRefused_; }
    QString dnsShortLabel() const { return shortLabel(dnsUpstream()); }
    // key, address, label and icon of each preset, in order.
    QVariantList presets() const;
    bool disableIPv6() const;
    bool ipv6Locked() const;

    Q_INVOKABLE void choosePreset(const QString &address);
    // Applies the custom field: true when the picker may close (the text was applied, or held only
    // blanks and nothing changed), false when the text was refused.
    Q_INVOKABLE bool applyCustom(const QString &text);
    // The field was edited, or the picker opened again.
    Q_INVOKABLE void clearCustomRefused();
    // Ignored while the row is locked.
    Q_INVOKABLE void setDisableIPv6(bool disabled);

    // The DNS row's value: a preset's short name, else the address without a trailing ":53" when what
    // remains is a whole address (a host without ":", or an IPv6 address in brackets).
    static QString shortLabel(const QString &upstream);
    // The picker label of a preset address, else the address itself.
    static QString dnsLabel(const AppLocalizations &texts, const QString &address);
    // The custom text in the core's form (dnsUpstreamFromText); absent for a blank text and for one
    // the core would refuse.
    static std::optional<QString> normaliseCustom(const QString &text);
    static bool lockedIn(TunnelState state);

signals:
    // The tunnel, and the presets (their labels follow the language).
    void changed();
    // The tunnel's DNS and IPv6 settings and whether they may change now.
    void settingsChanged();
    void customRefusedChanged();

private:
    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection watch_;
    bool customRefused_ = false;
};

#pragma once

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

class Preferences;

// Traffic that bypasses the tunnel. The lists are edited in place by the provider.
struct SplitTunnelRules {
    QString mode = QStringLiteral("exclude");
    QStringList apps; // a set, in insertion order
    QStringList excludedIPs;
    QStringList excludedDomains;
};

// The current account's split-tunnel rules: kept in the preferences store, laid over the
// configuration at each connect and pushed to a running core at each save.
class SplitTunnelProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QStringList excludedIPs READ excludedIPs NOTIFY changed)
    Q_PROPERTY(QStringList excludedDomains READ excludedDomains NOTIFY changed)
public:
    explicit SplitTunnelProvider(Preferences &preferences, QObject *parent = nullptr);

    const SplitTunnelRules &rules() const { return rules_; }
    QStringList mirroredDomains() const { return mirrored_; }
    QString mode() const { return rules_.mode; }
    QStringList excludedIPs() const { return rules_.excludedIPs; }
    QStringList excludedDomains() const { return rules_.excludedDomains; }

    QCoro::Task<> loadRules();
    QCoro::Task<> saveRules();
    // Mirrors the user's bypass domains into the excluded domains; notifies and saves only when the
    // excluded list changed.
    QCoro::Task<> syncExcludedDomains(QStringList domains);
    QCoro::Task<> resetForAccountChange();

signals:
    void changed();

private:
    Preferences &preferences_;
    SplitTunnelRules rules_;
    QStringList mirrored_; // a set, in insertion order
};

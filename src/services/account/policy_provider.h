#pragma once

#include "account_data.h"
#include "personal_rule.h"

#include "services/core/policy_status.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

class AccountProvider;
class Preferences;
class SplitTunnelProvider;

// The traffic-policy state behind the routes screen: the core's policy engine status (polled) and the
// user's personal rules. While the user is signed in the rules live on the back end as the account's
// policy overlay, otherwise in the preferences store under the device-local owner. Every bypass rule
// is mirrored into the split-tunnel excluded domains, which is how it reaches the core.
//
// The root creates it on first read, then calls attachSplitTunnel, setAccountData, loadPersonal,
// startPolling and attachAccount (at once and after every notification of the account provider).
class PolicyProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QStringList bypassDomains READ bypassDomains NOTIFY changed)
public:
    // The device's own rules are kept in `preferences`.
    explicit PolicyProvider(Preferences &preferences, QObject *parent = nullptr);

    const PolicyStatus &status() const { return status_; }
    bool active() const { return status_.active; }
    QString reason() const { return status_.reason; }
    const QList<PersonalRule> &personalRules() const { return personalRules_; }
    QStringList bypassDomains() const;

    void attachSplitTunnel(SplitTunnelProvider *provider);
    void attachAccount(AccountProvider *account);
    // The account's data operations, through which the rules of a signed-in account are read and
    // saved; without them the rules stay on the device.
    void setAccountData(AccountData *data) { accountData_ = data; }
    // Never fails: a back end that cannot be read gives the rules kept on the device.
    QCoro::Task<> loadPersonal();
    void startPolling();
    void dispose();

    // Throws when the core cannot be asked; an unreadable answer gives reason "parse_error".
    QCoro::Task<> refresh();
    // Absent on success, else the core's error text. A failed call into the core reaches the caller.
    QCoro::Task<std::optional<QString>> setCategoryEnabled(QString id, bool enabled);
    // Absent on success, "domain_required" or "duplicate". A failed mirror or save reaches the
    // caller after the change was made in memory.
    QCoro::Task<std::optional<QString>> addPersonalRule(QString raw);
    QCoro::Task<> removePersonalRule(QString domain);

signals:
    void changed();

private:
    bool serverBacked() const;
    std::optional<QString> ownerId() const;
    void setRules(QList<PersonalRule> rules);
    void syncFromConfigBlob();
    QCoro::Task<> reconcileOnSignIn(QString owner);
    QCoro::Task<> wipeOnSignOut();
    QList<PersonalRule> readLocalRules() const;
    void absorbLegacySplitDomains();
    QCoro::Task<> savePersonal();
    void stampOwner();
    QCoro::Task<> mirrorBypassToSplit();
    void mirrorDetached();
    void saveDetached();

    Preferences &preferences_;
    PolicyStatus status_;
    QList<PersonalRule> personalRules_;
    QTimer pollTimer_;
    std::optional<QString> boundOwnerId_;
    bool wasSignedIn_ = false;
    bool rulesLoaded_ = false; // a load or an edit has set the list at least once
    QPointer<AccountProvider> account_;
    QPointer<AccountData> accountData_;
    QPointer<SplitTunnelProvider> splitTunnel_;
};

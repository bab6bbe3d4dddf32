#pragma once

#include "l10n/app_localizations.h"
#include "screens/common/row_list_model.h"
#include "services/account/policy_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The Policies segment: the core's policy categories with their switches and the user's bypass
// domains, and the step that makes a changed domain list take effect on a running tunnel.
class PoliciesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *policy READ policy WRITE setPolicy NOTIFY changed)
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(RowListModel *categories READ categories CONSTANT)
    Q_PROPERTY(QStringList bypassDomains READ bypassDomains NOTIFY rulesChanged)
    Q_PROPERTY(bool showNoRules READ showNoRules NOTIFY rulesChanged)
public:
    struct Verdict {
        QString text;
        QString icon;
        QString tone; // "good", "error" or "text"
    };

    explicit PoliciesViewModel(QObject *parent = nullptr);

    QObject *policy() const { return policy_; }
    void setPolicy(QObject *policy);
    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel) { tunnel_ = tunnel; }

    // One row per category in the core's order: code, name, description, icon, verdictText,
    // verdictIcon, verdictTone, on.
    RowListModel *categories() { return &categories_; }
    QStringList bypassDomains() const;
    bool showNoRules() const;

    // After the first frame: one status refresh, not awaited.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void setCategoryEnabled(const QString &code, bool enabled);
    // The domain dialog's answer: `replace` is the domain being edited ("" for a new one).
    Q_INVOKABLE void saveDomain(const QString &text, const QString &replace);
    Q_INVOKABLE void removeDomain(const QString &domain);

    static bool switchOn(const PolicyCategory &category);
    static QString verdictOf(const PolicyCategory &category);
    static Verdict verdictChip(const QString &verdict, const AppLocalizations &texts);
    static QString categoryIcon(const QString &code);

signals:
    // The policy and the tunnel.
    void changed();
    // What the policy says beside the categories' rows.
    void rulesChanged();
    void message(const QString &text, int durationMs);

private:
    void show();

    QPointer<PolicyProvider> policy_;
    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection watch_;
    RowListModel categories_{
        {"code", "name", "description", "icon", "verdictText", "verdictIcon", "verdictTone", "on"}, "code", this};
};

#pragma once

#include "services/backend/support_records.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

#include <optional>

class AccountProvider;
class AppLocalizations;
class TunnelProvider;

// The support request form: the problem type, the two choices, the description's check, the context
// taken from the tunnel and the account at the moment of sending, and the one submission at a time.
// The page shows `succeeded` in a dialog and closes after it; `failed` goes to a transient message
// and leaves the form as it was.
class SupportScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(int type READ type WRITE setType NOTIFY changed)
    Q_PROPERTY(QStringList typeLabels READ typeLabels NOTIFY changed)
    Q_PROPERTY(bool attachLogs READ attachLogs WRITE setAttachLogs NOTIFY changed)
    Q_PROPERTY(bool anonymous READ anonymous WRITE setAnonymous NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submissionChanged)
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY submissionChanged)
    Q_PROPERTY(int maxDescription READ maxDescription CONSTANT)
public:
    static constexpr int kMinDescription = 10;
    static constexpr int kMaxDescription = 5000;

    explicit SupportScreenModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);
    // The index of the chosen type in connection, billing, other.
    int type() const { return int(type_); }
    void setType(int index);
    QStringList typeLabels() const;
    bool attachLogs() const { return attachLogs_; }
    void setAttachLogs(bool on);
    bool anonymous() const { return anonymous_; }
    void setAnonymous(bool on);
    bool submitting() const { return submitting_; }
    QString descriptionError() const { return descriptionError_; }
    int maxDescription() const { return kMaxDescription; }

    // Checks the description and sends the ticket; false when it runs already or the check failed.
    Q_INVOKABLE bool submit(const QString &description);

    // The field's message, or "" when the trimmed text is long enough.
    static QString checkDescription(const AppLocalizations &texts, const QString &text);
    // What goes with the ticket about this client, read once.
    static SupportContext context(const AccountProvider *account, const TunnelProvider *tunnel,
                                  bool anonymous);
    static QString successBody(const AppLocalizations &texts, std::optional<qint64> number);

signals:
    // What the page sets: the account, the tunnel, the type and the two choices; and the type
    // labels, which follow the language.
    void changed();
    // The description's check and the submission under way.
    void submissionChanged();
    void succeeded(const QString &title, const QString &body);
    void failed(const QString &text);

private:
    QCoro::Task<> run(QString text, SupportContext context);

    QPointer<AccountProvider> account_;
    QPointer<TunnelProvider> tunnel_;
    SupportType type_ = SupportType::connection;
    bool attachLogs_ = true;
    bool anonymous_ = false;
    bool submitting_ = false;
    QString descriptionError_;
};

#pragma once

#include "l10n/app_localizations.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QVariant>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

class Preferences;

// The setup assistant's answers; unset is a skipped (or not yet answered) question.
struct WizardAnswers {
    std::optional<bool> restrictiveRegion;
    std::optional<bool> publicWifi;
    std::optional<bool> autostart;
    std::optional<QString> dns;
    std::optional<bool> autoConnect;

    bool answered(int page) const;
};

// One row of the done page: icon, question and answer.
struct WizardSummaryRow {
    QString icon;
    QString question;
    QString answer;
};

// The setup assistant: five questions, one page each, then a done page that lists the answers and
// applies them to the tunnel's settings. Nothing is written before Done.
class SetupWizardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY stepChanged)
    Q_PROPERTY(bool onQuestion READ onQuestion NOTIFY stepChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stepChanged)
    Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY stepChanged)
    Q_PROPERTY(bool stepAnswered READ stepAnswered NOTIFY stepChanged)
    Q_PROPERTY(QVariantList answers READ answerList NOTIFY answersChanged)
    Q_PROPERTY(QVariantList dnsChoices READ dnsChoices NOTIFY changed)
    Q_PROPERTY(QVariantList summary READ summaryList NOTIFY answersChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
public:
    static constexpr int questionCount = 5;
    static constexpr int donePage = 5;
    static constexpr auto seenKey = "setup_wizard_seen";

    explicit SetupWizardModel(QObject *parent = nullptr);

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);
    // Tests; the default is the process-wide store.
    void setPreferences(Preferences *preferences) { preferences_ = preferences; }

    int page() const { return page_; }
    bool onQuestion() const { return page_ < donePage; }
    double progress() const { return double(page_ + 1) / double(donePage + 1); }
    QString stepLabel() const;
    bool stepAnswered() const { return !onQuestion() || answers_.answered(page_); }
    const WizardAnswers &answers() const { return answers_; }
    QVariantList answerList() const;
    QVariantList dnsChoices() const;
    QList<WizardSummaryRow> summary() const;
    QVariantList summaryList() const;
    bool finishing() const { return finishing_; }

    // The answer of a question page: a boolean, or the DNS page's preset address.
    Q_INVOKABLE void choose(int page, const QVariant &value);
    Q_INVOKABLE void back() { go(page_ - 1); }
    // Skip keeps an answer already chosen on the page.
    Q_INVOKABLE void skip() { go(page_ + 1); }
    Q_INVOKABLE void next();
    Q_INVOKABLE void finish();
    // Applies the answers in order, then marks the assistant seen; true when all of it went through.
    // An error stops at its step and leaves the assistant open.
    QCoro::Task<bool> apply();

    // The assistant's label of a DNS address, else the address itself.
    static QString dnsLabel(const QString &address, const AppLocalizations &texts);

signals:
    // The tunnel, and the DNS choices (their labels follow the language).
    void changed();
    // The page shown and whether its question is answered.
    void stepChanged();
    // The answers and the done page's summary of them.
    void answersChanged();
    void finishingChanged();
    // Every step went through: the page closes.
    void finished();

private:
    void go(int page);

    QPointer<TunnelProvider> tunnel_;
    Preferences *preferences_ = nullptr;
    int page_ = 0;
    WizardAnswers answers_;
    bool finishing_ = false;
};

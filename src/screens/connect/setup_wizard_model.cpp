/*
 * Collects the assistant's answers in memory and writes them to the tunnel in one sequence at the
 * end. The view calls choose() to fill answers_ and next(), skip() or back() to move page_, both
 * of which go through go(). finish() starts apply(), a coroutine that works on copies, awaits one
 * tunnel setter after another and stores the seen flag last. Texts are looked up at each read, so
 * a change of language only needs the signals sent again.
 */
#include "screens/connect/setup_wizard_model.h"

#include "platform/preferences.h"
#include "screens/common/screen_texts.h"
#include "screens/routes/network_settings_section_model.h"

#include <stdexcept>

namespace {

// The assistant's DNS cards, in its own order, with its own labels; the addresses are the presets'.
struct WizardDns {
    const char *presetKey;
    QString (AppLocalizations::*label)() const;
};
const WizardDns kWizardDns[] = {
    {"cloudflare", &AppLocalizations::wizardDnsCloudflare},
    {"quad9", &AppLocalizations::wizardDnsQuad9},
    {"adguard", &AppLocalizations::wizardDnsAdguard},
    {"google", &AppLocalizations::wizardDnsGoogle},
};

// An unknown key gives an empty string, so each key in kWizardDns has to exist in dnsPresets().
QString presetAddress(const char *key)
{
    for (const DnsPreset &preset : dnsPresets()) {
        if (qstrcmp(preset.key, key) == 0) return QString::fromLatin1(preset.address);
    }
    return {};
}

// An unset answer becomes an invalid QVariant, which QML sees as undefined; that keeps "not
// answered" apart from "no".
QVariant toVariant(const std::optional<bool> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// A setter of the tunnel, awaited; the tunnel lives as long as the application.
template <typename Value>
QCoro::Task<> set(QPointer<TunnelProvider> tunnel, QCoro::Task<> (TunnelProvider::*setter)(Value),
                  Value value)
{
    // Checked at the start of each step: a tunnel that is gone by then becomes an exception, which
    // apply() catches when it awaits this task.
    if (!tunnel) throw std::runtime_error("no tunnel");
    auto step = ((*tunnel).*setter)(std::move(value));
    co_await step;
}

} // namespace

// The page numbers are tied to the fields here, in choose() and by position in answerList(); a new
// or moved question has to change in all three, and in questionCount and donePage.
bool WizardAnswers::answered(int page) const
{
    switch (page) {
    case 0:
        return restrictiveRegion.has_value();
    case 1:
        return publicWifi.has_value();
    case 2:
        return autostart.has_value();
    case 3:
        return dns.has_value();
    case 4:
        return autoConnect.has_value();
    default:
        return true;
    }
}

SetupWizardModel::SetupWizardModel(QObject *parent) : QObject(parent)
{
    // Each signal covers texts from the catalogue: changed() the DNS labels, stepChanged() the
    // step label, answersChanged() the summary.
    followCatalogue(this, [this] {
        emit changed();
        emit stepChanged();
        emit answersChanged();
    });
}

void SetupWizardModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel_ == tunnel) return;
    tunnel_ = tunnel;
    emit changed();
}

QString SetupWizardModel::stepLabel() const
{
    // Pages count from 0 and the label from 1: page_ 0 passes 1 and 5, page_ 4 passes 5 and 5, and
    // the done page has no label.
    return onQuestion() ? screenCatalogue().wizardStep(page_ + 1, questionCount) : QString();
}

QVariantList SetupWizardModel::answerList() const
{
    // The index in the list is the page number; entry 3 holds an address string where the others
    // hold booleans.
    return {toVariant(answers_.restrictiveRegion), toVariant(answers_.publicWifi),
            toVariant(answers_.autostart), answers_.dns ? QVariant(*answers_.dns) : QVariant(),
            toVariant(answers_.autoConnect)};
}

QVariantList SetupWizardModel::dnsChoices() const
{
    const AppLocalizations texts = screenCatalogue();
    QVariantList list;
    for (const WizardDns &dns : kWizardDns) {
        list.append(QVariantMap{{QStringLiteral("address"), presetAddress(dns.presetKey)},
                                {QStringLiteral("label"), (texts.*dns.label)()}});
    }
    return list;
}

// Compares with the presets' current addresses, so an address that belongs to none of the cards is
// shown as it stands.
QString SetupWizardModel::dnsLabel(const QString &address, const AppLocalizations &texts)
{
    for (const WizardDns &dns : kWizardDns) {
        if (address == presetAddress(dns.presetKey)) return (texts.*dns.label)();
    }
    return address;
}

QList<WizardSummaryRow> SetupWizardModel::summary() const
{
    const AppLocalizations texts = screenCatalogue();
    QList<WizardSummaryRow> rows;
    const auto yesNo = [](bool value, const QString &yes, const QString &no) { return value ? yes : no; };
    // A skipped question adds no row: with only Wi-Fi and DNS answered the list has two rows, in
    // page order.
    if (const auto &a = answers_.restrictiveRegion)
        rows.append({QStringLiteral("shield"), texts.wizardRegionTitle(),
                     yesNo(*a, texts.wizardRegionRestrictive(), texts.wizardRegionStandard())});
    if (const auto &a = answers_.publicWifi)
        rows.append({QStringLiteral("wifi"), texts.wizardWifiTitle(),
                     yesNo(*a, texts.wizardWifiYes(), texts.wizardWifiNo())});
    if (const auto &a = answers_.autostart)
        rows.append({QStringLiteral("rocket_launch"), texts.wizardAutostartTitle(),
                     yesNo(*a, texts.wizardAutostartYes(), texts.wizardAutostartNo())});
    if (const auto &a = answers_.dns)
        rows.append({QStringLiteral("dns"), texts.wizardDnsTitle(), dnsLabel(*a, texts)});
    if (const auto &a = answers_.autoConnect)
        rows.append({QStringLiteral("power_settings_new"), texts.wizardAutoConnectTitle(),
                     yesNo(*a, texts.wizardAutoConnectYes(), texts.wizardAutoConnectNo())});
    return rows;
}

QVariantList SetupWizardModel::summaryList() const
{
    QVariantList list;
    for (const WizardSummaryRow &row : summary()) {
        list.append(QVariantMap{{QStringLiteral("icon"), row.icon},
                                {QStringLiteral("question"), row.question},
                                {QStringLiteral("answer"), row.answer}});
    }
    return list;
}

void SetupWizardModel::choose(int page, const QVariant &value)
{
    switch (page) {
    case 0:
        answers_.restrictiveRegion = value.toBool();
        break;
    case 1:
        answers_.publicWifi = value.toBool();
        break;
    case 2:
        answers_.autostart = value.toBool();
        break;
    case 3:
        answers_.dns = value.toString();
        break;
    case 4:
        answers_.autoConnect = value.toBool();
        break;
    // An unknown page changes nothing, so no signal goes out either.
    default:
        return;
    }
    emit answersChanged();
    // The page stays the same, but stepAnswered is notified by this signal and may just have
    // become true.
    emit stepChanged();
}

void SetupWizardModel::next()
{
    // On the done page stepAnswered() is true as well; go() then refuses page 6.
    if (stepAnswered()) go(page_ + 1);
}

void SetupWizardModel::go(int page)
{
    // Makes back() on page 0 (asks for -1) and skip() on page 5 (asks for 6) do nothing, so page_
    // stays within 0 to 5.
    if (page < 0 || page > donePage || page == page_) return;
    page_ = page;
    emit stepChanged();
}

void SetupWizardModel::finish()
{
    // The task is dropped, but the coroutine runs on; the view learns the outcome from
    // finishingChanged() and finished().
    apply();
}

QCoro::Task<bool> SetupWizardModel::apply()
{
    // A second call during a run returns false at once, so two sequences never interleave their
    // setters.
    if (finishing_) co_return false;
    QPointer<SetupWizardModel> self(this);
    // Tunnel and answers are copied into the coroutine because the model can be destroyed at any
    // co_await; from the first one on, members may be touched only after self has been checked.
    const QPointer<TunnelProvider> tunnel = tunnel_;
    const WizardAnswers a = answers_;
    Preferences &preferences = preferences_ ? *preferences_ : Preferences::instance();
    finishing_ = true;
    emit finishingChanged();

    bool applied = false;
    try {
        // Each step waits for the one before. Closing the page while this runs does not stop it:
        // the answers were confirmed with Done, only the final close needs the page.
        if (a.restrictiveRegion) {
            auto step = set(tunnel, &TunnelProvider::setSystemKillSwitch, *a.restrictiveRegion);
            co_await step;
            // A yes sets two things, the system kill switch and IPv6 off. A no only switches the
            // system kill switch off and leaves the IPv6 setting as it was.
            if (*a.restrictiveRegion) {
                auto ipv6 = set(tunnel, &TunnelProvider::setDisableIPv6, true);
                co_await ipv6;
            }
        }
        if (a.publicWifi) {
            auto step = set(tunnel, &TunnelProvider::setKillSwitch, *a.publicWifi);
            co_await step;
        }
        if (a.autostart) {
            // A refusal of the core comes back as the tunnel's last error, not as a failure here.
            auto step = set(tunnel, &TunnelProvider::setAutostart, *a.autostart);
            co_await step;
        }
        if (a.dns) {
            auto step = set(tunnel, &TunnelProvider::setDnsUpstream, *a.dns);
            co_await step;
        }
        if (a.autoConnect) {
            auto step = set(tunnel, &TunnelProvider::setAutoConnect, *a.autoConnect);
            co_await step;
        }
        // Stored last, so the flag is set only when no step threw. If the DNS step throws, for
        // example, the settings before it stay written, auto-connect is not tried and the flag is
        // not stored.
        if (!preferences.setBool(QString::fromLatin1(seenKey), true))
            throw std::runtime_error("could not store setup_wizard_seen");
        applied = true;
    } catch (const std::exception &e) {
        qWarning() << "[wizard] settings not applied:" << e.what();
    }
    // With the model gone only the result is left to give; the lines below touch members and emit.
    if (!self) co_return applied;
    // Cleared after a failure too, so that apply() can run again; it then starts over from the
    // first answer.
    finishing_ = false;
    emit finishingChanged();
    if (applied) emit finished();
    co_return applied;
}

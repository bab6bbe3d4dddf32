// How a ticket is written in the list and the thread: titles, status chips, authors and ages.
#include "screens/support/support_ticket_texts.h"

#include "l10n/app_localizations.h"
#include "platform/clock.h"

#include <QScopeGuard>
#include <QTest>

using namespace std::chrono_literals;

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row, so the
// columns declared there must match the names the test body asks for.
class TestSupportTicketTexts : public QObject {
    Q_OBJECT
private slots:
    void status_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tone");
        QTest::newRow("open") << "open"
                              << "Open"
                              << "primary";
        QTest::newRow("pending") << "pending"
                                 << "In progress"
                                 << "tertiary";
        QTest::newRow("resolved") << "resolved"
                                  << "Resolved"
                                  << "secondary";
        QTest::newRow("closed") << "closed"
                                << "Closed"
                                << "muted";
        // A status outside the known words is shown as it came, in the muted tone, so a new word
        // from the server still gives a chip with text.
        QTest::newRow("unknown word, unchanged") << "answered"
                                                 << "answered"
                                                 << "muted";
        // The label alone proves nothing here, because "Open" reads the same whether it was
        // matched or passed through. The tone decides: "open" gives primary, "Open" gives muted.
        QTest::newRow("case matters") << "Open"
                                      << "Open"
                                      << "muted";
    }
    void status()
    {
        QFETCH(QString, status);
        const AppLocalizations en(l10n::Language::En);
        // QTEST compares with the current row's column, so the expected values need no QFETCH of
        // their own.
        QTEST(SupportTicketTexts::statusLabel(en, status), "label");
        QTEST(SupportTicketTexts::statusTone(status), "tone");
    }

    void titles()
    {
        SupportTicketSummary t;
        t.number = 1042;
        t.subject = QStringLiteral("[Billing] Charged twice");
        QCOMPARE(SupportTicketTexts::rowTitle(t), QString("[Billing] Charged twice"));
        QCOMPARE(SupportTicketTexts::threadTitle(t), QString("#1042 — [Billing] Charged twice"));
        // The number reads 0 and the subject is empty, so the row title falls back to the number
        // text, "#0", instead of leaving the row blank.
        SupportTicketSummary bare; // what a record without fields reads as
        QCOMPARE(SupportTicketTexts::rowTitle(bare), QString("#0"));
        QCOMPARE(SupportTicketTexts::numberText(bare.number), QString("#0"));
    }

    void authors_data()
    {
        QTest::addColumn<QString>("authorType");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("system") << "system"
                                << "system"
                                << "System";
        QTest::newRow("user") << "user"
                              << "user"
                              << "You";
        QTest::newRow("operator") << "operator"
                                  << "support"
                                  << "Support";
        // Only "system" and "user" have a kind of their own; "bot" lands on support, just as
        // "operator" does.
        QTest::newRow("anything else") << "bot"
                                       << "support"
                                       << "Support";
    }
    void authors()
    {
        QFETCH(QString, authorType);
        SupportTicketMessage m;
        m.authorType = authorType;
        QTEST(SupportTicketTexts::authorKind(m), "kind");
        QTEST(SupportTicketTexts::authorLabel(AppLocalizations(l10n::Language::En), m), "label");
    }

    // The time rule is tested with relativeTime; here only that the age reads the application's clock.
    void ageFollowsTheClock()
    {
        ManualClock clock;
        Clock::setInstance(&clock);
        // The clock is a local object behind a global pointer. A failed QCOMPARE returns early, so
        // a guard clears the pointer on each way out. It is declared after the clock and therefore
        // runs before the clock is destroyed.
        const auto restore = qScopeGuard([] { Clock::setInstance(nullptr); });
        const QDateTime sent = clock.nowUtc().addSecs(-120);
        const AppLocalizations en(l10n::Language::En);
        QCOMPARE(SupportTicketTexts::age(en, sent), QString("2m ago"));
        // The message was 120 s old; three more hours make it 3 h 2 min, and the age drops the
        // minutes.
        clock.advance(std::chrono::hours(3));
        QCOMPARE(SupportTicketTexts::age(en, sent), QString("3h ago"));
        // A missing time gives an empty text, not an age counted from some default date.
        QCOMPARE(SupportTicketTexts::age(en, std::nullopt), QString());
    }
};

QTEST_GUILESS_MAIN(TestSupportTicketTexts)
#include "test_support_ticket_texts.moc"

// How a ticket is written in the list and the thread: titles, status chips, authors and ages.
#include "screens/support/support_ticket_texts.h"

#include "l10n/app_localizations.h"
#include "platform/clock.h"

#include <QTest>

using namespace std::chrono_literals;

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
        QTest::newRow("unknown word, unchanged") << "answered"
                                                 << "answered"
                                                 << "muted";
        QTest::newRow("case matters") << "Open"
                                      << "Open"
                                      << "muted";
    }
    void status()
    {
        QFETCH(QString, status);
        const AppLocalizations en(l10n::Language::En);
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

    void ageFollowsTheClock_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("30 s") << qint64(30) << "just now";
        QTest::newRow("59 min") << qint64(59 * 60) << "59m ago";
        QTest::newRow("23 h 59 min") << qint64(24 * 3600 - 60) << "23h ago";
        QTest::newRow("29 days") << qint64(29 * 86400) << "29d ago";
        QTest::newRow("a few minutes ahead") << qint64(-180) << "just now";
    }
    void ageFollowsTheClock()
    {
        QFETCH(qint64, secondsAgo);
        ManualClock clock;
        Clock::setInstance(&clock);
        const QDateTime now = clock.nowUtc();
        const AppLocalizations en(l10n::Language::En);
        QTEST(SupportTicketTexts::age(en, now.addSecs(-secondsAgo)), "text");
        QCOMPARE(SupportTicketTexts::age(en, std::nullopt), QString());
        // 30 days back is the local date.
        const QDateTime month = now.addSecs(-30 * 86400);
        QCOMPARE(SupportTicketTexts::age(en, month), month.toLocalTime().date().toString("yyyy-MM-dd"));
        Clock::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSupportTicketTexts)
#include "test_support_ticket_texts.moc"

// The support pages through the real window, against the in-process back end: send a ticket from
// the form, find it in "My tickets", open it and reply.
#include "ui_harness.h"

#include "widgets/overlay_registry.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// A page takes no clicks while the stack's transition runs.
bool settled(UiHarness &ui)
{
    return ui.settle();
}

} // namespace

class TestSupportPagesUi : public QObject {
    Q_OBJECT
private slots:
    void sendATicketAndOpenIt()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(900, 760)}));
        QVERIFY(ui.signIn());
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SupportScreen.qml"));
        QVERIFY(ui.find("supportScreen"));
        QVERIFY(settled(ui));

        QVERIFY(!ui.screenshot("00-form").isEmpty());

        // Too short: the field says so and nothing is sent.
        ui.type(ui.find("supportDescription"), "short");
        QVERIFY(ui.click("supportSubmit"));
        QTRY_COMPARE(ui.read("supportDescriptionError", "text").toString(),
                     QString("Please describe the issue in at least a few words"));
        QVERIFY(!ui.screenshot("01-form-too-short").isEmpty());

        ui.type(ui.find("supportDescription"), " - the tunnel drops after a minute");
        QVERIFY(ui.click("supportAnonymous"));
        QTRY_VERIFY(ui.find("supportScreen")
                        ->findChild<QObject *>("supportScreenModel")
                        ->property("anonymous")
                        .toBool());
        QVERIFY(ui.click("supportSubmit"));
        QVERIFY(ui.find("dialogConfirm"));
        QVERIFY(!ui.screenshot("02-ticket-received").isEmpty());
        const auto &tickets = ui.backend().account("demo@naveth.test").tickets;
        QCOMPARE(int(tickets.size()), 2);
        QCOMPARE(tickets.first().subject, QString("[Connection] short - the tunnel drops after a minute"));
        QVERIFY(ui.click("dialogConfirm"));
        QTRY_VERIFY(!ui.isShown("supportScreen"));

        // The form's action opens the list; the new ticket comes first.
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SupportScreen.qml"));
        QVERIFY(ui.find("supportScreen") && settled(ui));
        QVERIFY(ui.click("supportMyTickets"));
        QVERIFY(ui.find("ticketRow1") && settled(ui));
        QVERIFY(!ui.screenshot("03-my-tickets").isEmpty());
        QVERIFY(ui.click("ticketRow0"));
        QTRY_COMPARE(ui.read("threadTitle", "text").toString(),
                     QString("#%1 — [Connection] short - the tunnel drops after a minute")
                         .arg(tickets.first().number));
        QVERIFY(ui.find("threadMessage0") && settled(ui));

        ui.type(ui.find("ticketReply"), "Any news?");
        QVERIFY(ui.click("ticketSend"));
        QVERIFY(ui.find("threadMessage1"));
        QCOMPARE(ui.read("ticketReply", "text").toString(), QString());
        QVERIFY(!ui.screenshot("04-thread-replied").isEmpty());

        // Back on the list, which loaded again.
        const int listLoads = int(ui.backend()->requestsTo("GET /v1/support/tickets").size());
        QVERIFY(ui.click("threadBack"));
        QVERIFY(ui.find("ticketRow0"));
        QTRY_COMPARE(int(ui.backend()->requestsTo("GET /v1/support/tickets").size()), listLoads + 1);
    }

    // Back from a thread, the list loads again, by either road to it: the Account tab (which wraps the
    // page) and the support form.
    void theListLoadsAgainAfterAThread_data()
    {
        QTest::addColumn<bool>("fromAccountTab");
        QTest::newRow("from the Account tab") << true;
        QTest::newRow("from the support form") << false;
    }
    void theListLoadsAgainAfterAThread()
    {
        QFETCH(bool, fromAccountTab);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        if (fromAccountTab) {
            QVERIFY(ui.click("barItem2"));
            QVERIFY(ui.find("accountScreen"));
            QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
            QVERIFY(ui.click("accountTickets"));
        } else {
            OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SupportScreen.qml"));
            QVERIFY(ui.find("supportScreen") && settled(ui));
            QVERIFY(ui.click("supportMyTickets"));
        }
        QVERIFY(ui.find("ticketRow0") && settled(ui));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(ui.click("ticketRow0"));
            QVERIFY(ui.find("threadMessage0") && settled(ui));
            const int listLoads = int(ui.backend()->requestsTo("GET /v1/support/tickets").size());
            QVERIFY(ui.click("threadBack"));
            QTRY_VERIFY(!ui.isShown("ticketThreadScreen"));
            QVERIFY(ui.find("ticketRow0"));
            QTRY_COMPARE(int(ui.backend()->requestsTo("GET /v1/support/tickets").size()), listLoads + 1);
            QVERIFY(settled(ui));
        }
    }
};

QTEST_MAIN(TestSupportPagesUi)
#include "test_support_pages_ui.moc"

// The invite-code field's preview: only a pauseMs in typing asks the back end, and only a reply for the
// code still in the field is shown.
#include "screens/signin/referral_code_field_model.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

#include <map>

namespace {

using namespace std::chrono_literals;

// A back end whose preview replies come after a delay, one reply per code.
struct ScriptedPreviews {
    QStringList asked;
    std::map<QString, ReferralPreview> replies;
    std::chrono::milliseconds delay{0};

    // The call's frame holds its arguments only: a lambda's captures die with the field that owns it.
    static QCoro::Task<std::optional<ReferralPreview>> answer(ScriptedPreviews *self, QString code)
    {
        self->asked << code;
        const auto wait = self->delay;
        if (wait.count() > 0) co_await QCoro::sleepFor(wait);
        auto it = self->replies.find(code);
        if (it == self->replies.end()) co_return std::nullopt;
        co_return it->second;
    }

    ReferralCodeFieldModel::Previewer previewer()
    {
        return [this](QString code) { return answer(this, std::move(code)); };
    }
};

constexpr int pauseMs = 30; // the pause before a preview, shrunk

} // namespace

class TestReferralPreview : public QObject {
    Q_OBJECT
private slots:
    void onlyAPauseAsks_data()
    {
        QTest::addColumn<QStringList>("edits"); // typed one after the other, quickly
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("three characters ask nothing") << QStringList{"a", "ab", "abc"} << QStringList{};
        QTest::newRow("the fourth asks, in capitals") << QStringList{"abc", "abcd"} << QStringList{"ABCD"};
        QTest::newRow("six quick characters ask once")
            << QStringList{"a", "ab", "abc", "abcd", "abcde", "abcdef"} << QStringList{"ABCDEF"};
        QTest::newRow("blanks around are not part of the code")
            << QStringList{" abcd "} << QStringList{"ABCD"};
        QTest::newRow("33 characters still ask")
            << QStringList{QString(33, 'x')} << QStringList{QString(33, 'X')};
    }
    void onlyAPauseAsks()
    {
        QFETCH(QStringList, edits);
        QFETCH(QStringList, asked);
        ScriptedPreviews backend;
        ReferralCodeFieldModel field;
        field.setPreviewDelay(pauseMs);
        field.setPreviewer(backend.previewer());
        for (const QString &text : edits) {
            field.edit(text);
            QTest::qWait(pauseMs / 3);
        }
        QTest::qWait(pauseMs * 3);
        QCOMPARE(backend.asked, asked);
    }

    void discountLine_data()
    {
        QTest::addColumn<qint64>("bps");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("line");
        QTest::newRow("whole percentage") << qint64(1500) << 15.0 << "Your friend gives you 15% off";
        QTest::newRow("half percentage") << qint64(1250) << 12.5 << "Your friend gives you 12.5% off";
        QTest::newRow("no basis points, no line") << qint64(0) << 10.0 << "";
    }
    void discountLine()
    {
        QFETCH(qint64, bps);
        QFETCH(double, percent);
        QFETCH(QString, line);
        ScriptedPreviews backend;
        backend.replies["FRIEND"] = ReferralPreview{bps, percent};
        ReferralCodeFieldModel field;
        field.setPreviewDelay(pauseMs);
        field.setPreviewer(backend.previewer());
        field.edit("friend");
        QTRY_VERIFY(field.preview().has_value());
        QCOMPARE(field.previewCode(), QString("FRIEND"));
        QCOMPARE(field.discountText(), line);
    }

    void aChangeDropsThePreviewAndLateReplies()
    {
        ScriptedPreviews backend;
        backend.replies["FRIEND"] = ReferralPreview{1500, 15.0};
        backend.replies["FRIENDS"] = ReferralPreview{2000, 20.0};
        ReferralCodeFieldModel field;
        field.setPreviewDelay(pauseMs);
        field.setPreviewer(backend.previewer());

        field.edit("friend");
        QTRY_VERIFY(!field.discountText().isEmpty());

        // The line goes at the change, before any new reply.
        backend.delay = std::chrono::milliseconds(pauseMs * 4);
        field.edit("friends");
        QVERIFY(!field.preview());
        QCOMPARE(field.discountText(), QString());

        // FRIENDS is asked, then the user goes back to FRIEND while that reply is on its way: the
        // reply for FRIENDS never becomes the preview.
        QTRY_COMPARE(backend.asked.size(), 2);
        backend.delay = std::chrono::milliseconds(pauseMs * 10);
        field.edit("friend");
        QTest::qWait(pauseMs * 6); // the reply for FRIENDS arrives meanwhile
        QVERIFY(!field.preview());
        QTRY_COMPARE(field.previewCode(), QString("FRIEND"));
        QCOMPARE(backend.asked, (QStringList{"FRIEND", "FRIENDS", "FRIEND"}));
    }

    void aFailedPreviewShowsNothing()
    {
        ScriptedPreviews backend; // knows no code
        ReferralCodeFieldModel field;
        field.setPreviewDelay(pauseMs);
        field.setPreviewer(backend.previewer());
        field.edit("nobody");
        QTRY_COMPARE(backend.asked.size(), 1);
        QTest::qWait(pauseMs);
        QVERIFY(!field.preview());
        QCOMPARE(field.discountText(), QString());
    }

    void aReplyAfterTheFieldIsGoneIsDropped()
    {
        ScriptedPreviews backend;
        backend.replies["FRIEND"] = ReferralPreview{1500, 15.0};
        backend.delay = std::chrono::milliseconds(pauseMs * 2);
        auto *field = new ReferralCodeFieldModel;
        field->setPreviewDelay(pauseMs);
        field->setPreviewer(backend.previewer());
        field->edit("friend");
        QTRY_COMPARE(backend.asked.size(), 1);
        delete field;
        QTest::qWait(pauseMs * 4); // the reply arrives for nobody
    }

    void opensForExistingText()
    {
        ReferralCodeFieldModel empty;
        empty.start("  ");
        QVERIFY(!empty.opened());
        ReferralCodeFieldModel filled;
        filled.start("FRIEND");
        QVERIFY(filled.opened());
    }

    void theProductionPause() { QCOMPARE(ReferralCodeFieldModel().previewDelay(), 600); }
};

QTEST_MAIN(TestReferralPreview)
#include "test_referral_preview.moc"

// The window at its minimum width in every interface language: the buttons whose labels are longest in
// some languages (the sign-up disclosure, the kill-switch banner and its dialogs) show their whole
// label inside their own frame and inside the card or dialog around them.
#include "ui_harness.h"

#include "task_wait.h"

#include "app/naveth_app.h"
#include "screens/signin/passphrase_signup_screen_hold.h"
#include "screens/signin/passphrase_signup_screen_model.h"
#include "services/tunnel/tunnel_provider.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr QSize minimumWindow(360, 760);

void addLanguages()
{
    QTest::addColumn<QString>("locale");
    for (const char *locale : {"en", "fa", "kk", "ru", "zh"})
        QTest::newRow(locale) << QString::fromLatin1(locale);
}

// Positioners place new content while the next frames are prepared: render a few, so the checks and
// clicks see the final places.
void renderFrames(QQuickWindow *window, int frames = 3)
{
    for (int i = 0; i < frames; ++i) {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        swapped.wait(1000);
    }
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Empty when the button's label fits its frame and what the button shows lies across inside `within`
// (a text button shows only its label; the others their frame too); else what does not fit.
QString misfit(const QQuickItem *button, const QRectF &within)
{
    const QString name = button->objectName();
    if (button->implicitWidth() > button->width() + 0.5)
        return QStringLiteral("%1: a label of %2 px in a button of %3 px")
            .arg(name).arg(button->implicitWidth()).arg(button->width());
    const auto *label = button->property("contentItem").value<QQuickItem *>();
    const bool frameShown = button->property("kind").toString() != QLatin1String("text");
    const QRectF shown = sceneRect(frameShown || !label ? button : label);
    if (shown.left() < within.left() - 0.5 || shown.right() > within.right() + 0.5)
        return QStringLiteral("%1: spans %2..%3, outside %4..%5")
            .arg(name).arg(shown.left()).arg(shown.right()).arg(within.left()).arg(within.right());
    return {};
}

// The first of the named buttons that does not fit inside `container`; empty when all fit.
QString misfitIn(UiHarness &ui, std::initializer_list<const char *> names, const QQuickItem *container)
{
    for (const char *name : names) {
        const QQuickItem *button = ui.findNow(QLatin1String(name));
        if (!button) return QStringLiteral("%1 not shown").arg(QLatin1String(name));
        if (const QString fault = misfit(button, sceneRect(container)); !fault.isEmpty()) return fault;
    }
    return {};
}

// The open dialog's buttons inside its frame.
QString dialogMisfit(QObject *dialog)
{
    auto *frame = dialog->property("background").value<QQuickItem *>();
    auto *footer = dialog->property("footer").value<QQuickItem *>();
    if (!frame || !footer) return QStringLiteral("no dialog frame");
    for (const char *name : {"dialogConfirm", "dialogCancel"}) {
        auto *button = footer->findChild<QQuickItem *>(QLatin1String(name));
        if (!button) return QStringLiteral("no %1").arg(QLatin1String(name));
        if (const QString fault = misfit(button, sceneRect(frame)); !fault.isEmpty()) return fault;
    }
    return {};
}

} // namespace

class TestNarrowWindowUi : public QObject {
    Q_OBJECT
private slots:
    // A row that failed half-way leaves no credentials for the next row's page.
    void init() { PassphraseSignupScreenHold::instance().take(); }

    void signUpDisclosureButtons_data() { addLanguages(); }
    void signUpDisclosureButtons()
    {
        QFETCH(QString, locale);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = minimumWindow, .locale = locale}));
        QVERIFY(ui.click("loginTabs_1"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.click("signup-method-passphrase"));
        QVERIFY(ui.find("passphraseSignupScreen"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.click("passphrase-signup-generate"));
        QQuickItem *disclosure = ui.find("passphraseDisclosure");
        QVERIFY(disclosure);
        QVERIFY(ui.waitForTransitions());
        renderFrames(ui.window());
        QString fault;
        QVERIFY2((fault = misfitIn(ui, {"passphrase-copy-both", "passphrase-save-file"}, disclosure)).isEmpty(),
                     qPrintable(fault));
        // The saved-box sits beside its label, not on it.
        QQuickItem *box = ui.findNow("passphrase-saved");
        QVERIFY(box);
        const auto *indicator = box->property("indicator").value<QQuickItem *>();
        const auto *label = box->property("contentItem").value<QQuickItem *>();
        QVERIFY(indicator && label);
        const QRectF text = sceneRect(label).adjusted(label->property("leftPadding").toReal(), 0,
                                                      -label->property("rightPadding").toReal(), 0);
        const QRectF mark = sceneRect(indicator);
        QVERIFY2(mark.right() <= text.left() + 0.5 || mark.left() >= text.right() - 0.5,
                 qPrintable(QStringLiteral("box %1..%2, label %3..%4")
                                .arg(mark.left()).arg(mark.right()).arg(text.left()).arg(text.right())));
        QVERIFY(!ui.screenshot("signup-disclosure-" + locale).isEmpty());

        // Confirmed and dropped, so nothing is parked for the next language's page.
        auto *model = ui.find("passphraseSignupScreen")->findChild<PassphraseSignupScreenModel *>();
        QVERIFY(model);
        model->setSavedConfirmed(true);
        model->release();
    }

    void killSwitchBannerAndDialogs_data() { addLanguages(); }
    void killSwitchBannerAndDialogs()
    {
        QFETCH(QString, locale);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = minimumWindow, .locale = locale}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        waitTask(ui.app().tunnel()->setKillSwitch(true));
        QQuickItem *banner = ui.find("killSwitchBlockingBanner");
        QVERIFY(banner);
        QVERIFY(ui.waitForTransitions());
        renderFrames(ui.window());
        QString fault;
        QVERIFY2((fault = misfitIn(ui, {"killSwitchExplain", "killSwitchDisableTemporarily"}, banner)).isEmpty(),
                     qPrintable(fault));

        struct Dialog {
            const char *opener;
            const char *name;
        };
        for (const Dialog &dialog : {Dialog{"killSwitchExplain", "killSwitchExplanation"},
                                     Dialog{"killSwitchDisableTemporarily", "killSwitchConfirmation"}}) {
            QVERIFY(ui.click(QLatin1String(dialog.opener)));
            auto *popup = ui.find("killSwitchWarningBanner")->findChild<QObject *>(QLatin1String(dialog.name));
            QVERIFY(popup);
            QTRY_VERIFY(popup->property("opened").toBool());
            QVERIFY(ui.waitForTransitions());
            renderFrames(ui.window());
            QVERIFY2((fault = dialogMisfit(popup)).isEmpty(),
                         qPrintable(QLatin1String(dialog.name) + QStringLiteral(": ") + fault));
            QVERIFY(!ui.screenshot(QLatin1String(dialog.name) + u'-' + locale).isEmpty());
            QVERIFY(ui.click("dialogCancel"));
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
        QVERIFY(ui.app().tunnel()->killSwitch()); // only looked at
        waitTask(ui.app().tunnel()->setKillSwitch(false));
    }

    // A key pressed while the pages slide to the one the bar chose reaches no page passing by: the focus
    // went straight to the chosen page. Return comes 150 ms after the click, half-way through the slide
    // from Servers to Settings, past Routes and Account.
    void aKeyDuringTheSlideReachesNoPagePassing()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(480, 800), .storedSession = true}));
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(ui.settle());
        QVERIFY(ui.tabTo("powerButton"));
        // Every item a key press is delivered to.
        struct Receivers : QObject {
            QList<QPointer<QQuickItem>> items;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::KeyPress)
                    if (auto *item = qobject_cast<QQuickItem *>(watched)) items << item;
                return false;
            }
        } receivers;
        qApp->installEventFilter(&receivers);
        ui.click(ui.find("barItem3"));
        QTest::qWait(150);
        ui.key(Qt::Key_Return);
        QVERIFY(ui.settle());
        qApp->removeEventFilter(&receivers);
        QQuickItem *destination = ui.find("appSettingsScreen");
        QVERIFY(destination);
        // The chosen page and what holds it, never an item of another page.
        for (const QPointer<QQuickItem> &item : std::as_const(receivers.items))
            QVERIFY2(!item || item == destination || destination->isAncestorOf(item) || item->isAncestorOf(destination),
                     qPrintable(QStringLiteral("Return reached %1 (%2)").arg(item->objectName(), item->metaObject()->className())));
        // The key went to the focus, which was on the chosen page already (its first control, a help
        // button: the help sheet it opens closes with Escape, back to it).
        QVERIFY(!receivers.items.isEmpty() && receivers.items.first() && destination->isAncestorOf(receivers.items.first()));
        QCOMPARE(ui.read("pageStack", "depth").toInt(), 1);
        QCOMPARE(ui.app().tunnel()->state(), TunnelState::disconnected);
        if (!destination->isAncestorOf(ui.window()->activeFocusItem())) {
            ui.key(Qt::Key_Escape);
            QVERIFY(ui.settle());
        }
        QQuickItem *focused = ui.window()->activeFocusItem();
        QVERIFY2(focused && destination->isAncestorOf(focused), focused ? qPrintable(focused->objectName()) : "no focus");
    }
};

QTEST_MAIN(TestNarrowWindowUi)
#include "test_narrow_window_ui.moc"

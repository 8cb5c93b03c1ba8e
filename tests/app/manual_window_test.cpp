// The main window's side of manual control on Qt: the held-key tracking, the key handler ahead
// of the controls (access keys still working), the trigger timers, HZDialog and GotoForm.
#include "tests/app/app_fixture.h"

#include "app/goto_form.h"
#include "app/hz_dialog.h"
#include "manual/home_zero_goto.h"
#include "manual/jog.h"
#include "manual/keys.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace quorlan;
using namespace quorlan::test;

namespace {

// Registers the Qt environment with the test runner at static initialisation; the pointer is kept
// only so that the call runs.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Records the key presses that reach a control.
class KeySpy final : public QObject {
public:
    // Key codes in the order they arrived; the tests compare this with an exact list, and an empty
    // list means the window's handler consumed every key first.
    std::vector<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(e)->key());
        // Returning false only watches the key; the control still receives it, so the spy changes
        // nothing about focus handling.
        return false;
    }
};

// The top-level window of that name once it shows, for a test to act in while it is modal.
void whenShown(const char* name, std::function<void(QWidget*)> act)
{
    // Parented to qApp so that the timer keeps polling after this function returns, while the test
    // is blocked inside a modal dialog's own event loop.
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible()) {
                // The timer stops before act runs, because act may close the dialog and run
                // events; a still-running timer could fire again and call act a second time.
                poll->stop();
                act(w);
                // deleteLater rather than delete, since this code runs inside the timer's own
                // timeout slot.
                poll->deleteLater();
                return;
            }
        }
    });
    poll->start();
}

struct ManualWindow : AppFixture {
    void SetUp() override
    {
        AppFixture::SetUp();
        // Without this, closing the main window (as Alt+X does) or a dialog could end the
        // application for the tests that follow.
        QApplication::setQuitOnLastWindowClosed(false);
        open();
        window->show();
        window->activateWindow();
        // Key and mouse events go to the active window, so a window that never became active would
        // make every test below meaningless.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Events sent to the QWindow travel the window's whole path, so the window's key handling sees
    // them before the focused control does.
    QWindow* handle() { return window->windowHandle(); }
    // Looked up by object name; the result is null when no such timer exists.
    QTimer* timer(const char* name) { return window->findChild<QTimer*>(name); }
};

TEST_F(ManualWindow, HeldKeysFollowPressAndReleaseButNotAutoRepeat)
{
    QTest::keyPress(handle(), Qt::Key_Right);
    EXPECT_EQ(holdingjogkey(st), KeyRight);
    // The final true marks the event as auto-repeat; neither this release nor the repeated press
    // below may change the held key.
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(handle(), &repeatUp);
    QKeyEvent repeatDown(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(handle(), &repeatDown);
    EXPECT_EQ(holdingjogkey(st), KeyRight);
    QTest::keyRelease(handle(), Qt::Key_Right);
    EXPECT_EQ(holdingjogkey(st), 0);

    // Keypad plus and the main keyboard's minus are jog keys of their own.
    QTest::keyPress(handle(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(holdingjogkey(st), KeyPadPlus);
    QTest::keyRelease(handle(), Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyPress(handle(), Qt::Key_Minus);
    EXPECT_EQ(holdingjogkey(st), kJogKeyEqualsOrMinus);

    // The station losing the focus releases everything.
    QTest::keyPress(handle(), Qt::Key_Left);
    // The press at (5, 5) only sets leftButtonDown, which the inactive event below must clear
    // along with the held key.
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(st.manual.leftButtonDown);
    QApplicationStateChangeEvent away(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &away);
    EXPECT_EQ(holdingjogkey(st), 0);
    EXPECT_FALSE(st.manual.leftButtonDown);
}

TEST_F(ManualWindow, ThePressOnTheCentreStopButtonIsSeenEvenWhileTheJogPanelIsDisabled)
{
    QWidget* stop = find("command9(10)");
    // The point is mapped into window coordinates because onStopButton and the mouse press both
    // use the window's frame, not the button's.
    const QPoint centre = stop->mapTo(window.get(), stop->rect().center());
    const QPoint corner = stop->mapTo(window.get(), QPoint(0, 0));
    EXPECT_TRUE(window->onStopButton(centre));
    EXPECT_FALSE(window->onStopButton(corner)); // strictly inside only
    setJogPanelEnabled(st, false);
    EXPECT_FALSE(find("Picture1(2)")->isEnabled());
    // The press goes to the window, not to the disabled panel, and is still recognised as a stop.
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(JogStopButton(st));
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_FALSE(st.manual.leftButtonDown);
}

TEST_F(ManualWindow, KeysAreKeptFromTheControlsButNotFromTheAccessKeys)
{
    QWidget* panel = find("Picture1(0)");
    KeySpy spy;
    panel->installEventFilter(&spy);
    // Puts the focus on Picture1(0), the panel the spy watches; the assertion proves it.
    window->refocus();
    ASSERT_EQ(QApplication::focusWidget(), panel);

    QTest::keyClick(handle(), Qt::Key_A);  // in no row: consumed
    QTest::keyClick(handle(), Qt::Key_F7); // Step
    EXPECT_FALSE(st.manual.jogContinuous);
    EXPECT_TRUE(spy.keys.empty());

    // An access key of the window: Alt+G is the Goto button's, which opens the goto dialog.
    bool gotoShown = false;
    // This must be registered before the Alt+G click, because that click blocks in the dialog's
    // modal loop until act presses C to cancel it.
    whenShown("GotoForm", [&](QWidget* w) {
        gotoShown = true;
        QTest::keyClick(w->focusWidget(), Qt::Key_C);
    });
    QTest::keyClick(handle(), Qt::Key_G, Qt::AltModifier);
    EXPECT_TRUE(gotoShown);
    EXPECT_TRUE(spy.keys.empty());

    // Blocked manual control leaves the arrow keys to the focused control.
    setJogPanelEnabled(st, false);
    window->refocus();
    // With the panel disabled, the window lets the arrow key through, so the spy records exactly
    // this one key.
    QTest::keyClick(handle(), Qt::Key_Left);
    EXPECT_EQ(spy.keys, (std::vector<int>{Qt::Key_Left}));
    panel->removeEventFilter(&spy);
}

TEST_F(ManualWindow, CtrlHArmsTheTimerWhichGivesManualControlBack)
{
    QTest::keyClick(handle(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(timer("homezerotriggertimer")->isActive());
    EXPECT_FALSE(find("Picture1(2)")->isEnabled());
    EXPECT_EQ(st.manual.chooserTag, kChooseAll);
    // The timer must fire and finish within these events; in demo mode nothing moves, so the panel
    // is enabled again and the chooser is cleared.
    runEvents(200);
    EXPECT_FALSE(timer("homezerotriggertimer")->isActive());
    EXPECT_TRUE(find("Picture1(2)")->isEnabled()); // demo mode: nothing moved
    EXPECT_TRUE(st.manual.chooserTag.empty());
}

TEST_F(ManualWindow, HomeHeldDownActsOnAllAxesWithoutTheChooser)
{
    auto* home = find<QPushButton>("homebutton");
    const QPoint at = home->mapTo(window.get(), home->rect().center());
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, at); // returns after 0.8 s
    EXPECT_TRUE(timer("homezerotriggertimer")->isActive());
    EXPECT_EQ(st.manual.chooserCaption, "HOME");
    EXPECT_EQ(st.manual.chooserTag, kChooseAll);
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(ManualWindow, AltXClosesTheMainWindow)
{
    // A plain X must not close the window; only the Alt access key does.
    QTest::keyClick(handle(), Qt::Key_X);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(handle(), Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(closing(st));
}

TEST_F(ManualWindow, TheChooserTakesMouseDownsAndTypedKeys)
{
    struct Case {
        const char* what;
        std::function<void(QWidget*)> act;
        const char* choice;
    };
    // Each case names an action taken while the chooser shows and the text that choose() must
    // return.
    const Case cases[] = {
        {"mouse-down on X", [](QWidget* d) { QTest::mousePress(d->findChild<QWidget*>("Command1(0)"), Qt::LeftButton); }, "X"},
        {"mouse-down on AL&L", [](QWidget* d) { QTest::mousePress(d->findChild<QWidget*>("Command1(4)"), Qt::LeftButton); }, "AL&L"},
        {"the key l", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_L); }, "AL&L"},
        {"Shift alone chooses nothing, then z",
         [](QWidget* d) {
             QTest::keyClick(d->focusWidget(), Qt::Key_Shift);
             QTest::keyClick(d->focusWidget(), Qt::Key_Z, Qt::ShiftModifier);
         },
         "Z"},
        {"Enter", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); }, "Cancel"},
        {"Esc", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); }, "Cancel"},
        {"the key q", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Q); }, "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new chooser for each case, so that one case's choice cannot carry over into the next.
        HZDialog chooser(window.get(), "ZERO");
        QString focused;
        whenShown("HZDialog", [&](QWidget* d) {
            // The focus is read before act runs, because the action may move it or close the
            // dialog.
            focused = d->focusWidget() ? d->focusWidget()->objectName() : QString();
            c.act(d);
        });
        // choose() blocks in the dialog's modal loop until the action taken in whenShown ends it.
        EXPECT_EQ(chooser.choose(), c.choice);
        EXPECT_EQ(focused, "Command1(5)"); // the focus rests on Cancel
        EXPECT_EQ(chooser.windowTitle(), "ZERO");
    }
}

TEST_F(ManualWindow, TheGotoDialogsTypingRules)
{
    using Texts = std::optional<std::array<QString, 2>>;
    struct Case {
        const char* what;
        std::function<void(QWidget*)> act;
        Texts result;
    };
    // Finds the X box again on each call, since every case shows a new dialog.
    const auto x = [](QWidget* d) { return d->findChild<QLineEdit*>("Text1(0)"); };
    const Case cases[] = {
        {"12.5a typed into the emptied X box, Enter, then G",
         [x](QWidget* d) {
             x(d)->clear();
             // The trailing a is refused, so the box holds 12.5, while Y keeps its starting
             // -2.0000.
             QTest::keyClicks(x(d), "12.5a");
             QTest::keyClick(x(d), Qt::Key_Return); // does nothing
             ASSERT_TRUE(d->isVisible());
             QTest::keyClick(x(d), Qt::Key_G);
         },
         std::array<QString, 2>{"12.5", "-2.0000"}},
        {"O: the origin", [x](QWidget* d) { QTest::keyClick(x(d), Qt::Key_O); },
         std::array<QString, 2>{"0.000", "0.000"}},
        {"c cancels", [x](QWidget* d) { QTest::keyClick(x(d), Qt::Key_C); }, std::nullopt},
        {"Esc cancels", [x](QWidget* d) { QTest::keyClick(x(d), Qt::Key_Escape); }, std::nullopt},
        {"a mouse-down on GO",
         [](QWidget* d) { QTest::mousePress(d->findChild<QWidget*>("Command1"), Qt::LeftButton); },
         std::array<QString, 2>{"1.0000", "-2.0000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GotoForm form(window.get(), "1.0000", "-2.0000");
        QString selected;
        whenShown("GotoForm", [&](QWidget* d) {
            // Lets pending events run first, so that the selection made on showing is in place
            // when it is read.
            QApplication::processEvents();
            selected = x(d)->selectedText(); // the box with the focus has its text selected
            c.act(d);
        });
        // std::nullopt stands for a cancelled dialog; otherwise the X and Y texts are returned as
        // they were accepted.
        EXPECT_EQ(form.choose(), c.result);
        // The X box starts with its initial text selected, whatever the case then does.
        EXPECT_EQ(selected, "1.0000");
    }
}

} // namespace

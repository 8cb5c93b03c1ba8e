#include "app/manual_input.h"

#include "app/main_window.h"
#include "core/station.h"
#include "manual/keyboard.h"
#include "manual/keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace quorlan {

int stationKeyCode(const QKeyEvent* e)
{
    const int k = e->key();
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return keypad ? 96 + (k - Qt::Key_0) : '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        return KeyF1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Left: return KeyLeft;
    case Qt::Key_Up: return KeyUp;
    case Qt::Key_Right: return KeyRight;
    case Qt::Key_Down: return KeyDown;
    case Qt::Key_Escape: return KeyEsc;
    case Qt::Key_Shift: return KeyShift;
    case Qt::Key_Control: return KeyCtrl;
    case Qt::Key_Alt: return KeyAlt;
    case Qt::Key_Backspace: return KeyBackspace;
    case Qt::Key_Tab: return KeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KeyEnter;
    case Qt::Key_Space: return KeySpace;
    case Qt::Key_Plus: return keypad ? KeyPadPlus : KeyEquals; // "+" is the "=" key shifted
    case Qt::Key_Minus: return keypad ? KeyPadMinus : KeyMinus;
    case Qt::Key_Equal: return KeyEquals;
    case Qt::Key_Underscore: return KeyMinus;
    case Qt::Key_Comma:
    case Qt::Key_Less: return KeyComma;
    case Qt::Key_Period:
    case Qt::Key_Greater: return keypad ? 110 : KeyPeriod;
    default: return 0;
    }
}

int stationModifiers(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers m = e->modifiers();
    return (m & Qt::ShiftModifier ? ModShift : 0) | (m & Qt::ControlModifier ? ModCtrl : 0) |
           (m & Qt::AltModifier ? ModAlt : 0);
}

ManualInput::ManualInput(Station& st, MainWindow& window) : QObject(&window), st_(st), window_(window)
{
    qApp->installEventFilter(this);
}

bool ManualInput::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        // Each key event passes the window and then the widgets on its way; the held set takes
        // each press and release once however often it is told.
        const int code = stationKeyCode(k);
        if (code != 0 && !k->isAutoRepeat()) {
            if (e->type() == QEvent::KeyPress)
                manualKeyDown(st_, code);
            else
                manualKeyUp(st_, code);
        }
        // The main window's own key events: the window's access keys have had them already.
        if (e->type() == QEvent::KeyPress && watched == window_.windowHandle())
            return window_.manualKey(k);
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // the second press of a double click
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        // Seen at the windows, so that presses on disabled controls count too.
        auto* w = qobject_cast<QWindow*>(watched);
        if (!w)
            return false;
        auto* m = static_cast<QMouseEvent*>(e);
        const bool down = m->buttons() & Qt::LeftButton;
        const bool onStop = w == window_.windowHandle() &&
                            window_.onStopButton(m->position().toPoint());
        manualLeftButton(st_, down, onStop);
        return false;
    }
    case QEvent::Hide: {
        // A closed dialog hands the keys back to the window under it: the dialog that opened it,
        // or the main window. A window manager does that itself; without one (a bare X session
        // at the machine) that window would go on getting key presses but none of its access
        // keys or menu shortcuts would work until it was clicked.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != &window_ && w->isWindow() && w->isModal())
            QTimer::singleShot(0, &window_, [this] {
                QWidget* under = QApplication::activeModalWidget();
                if (!under)
                    under = &window_;
                if (!QApplication::activeWindow() && under->isVisible())
                    under->activateWindow();
            });
        return false;
    }
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(e)->applicationState() != Qt::ApplicationActive)
            manualFocusLost(st_);
        return false;
    default:
        return false;
    }
}

} // namespace quorlan

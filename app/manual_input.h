#pragma once

#include <QObject>

class QKeyEvent;

namespace quorlan {

struct Station;
class MainWindow;

// The station's key code (manual/keys.h) of a Qt key event; 0 for keys the station has no code
// for. Keypad plus and minus have codes of their own.
int stationKeyCode(const QKeyEvent* e);
// Shift 1, Ctrl 2, Alt 4, added.
int stationModifiers(const QKeyEvent* e);

// The application-wide event filter of manual control. X11 has no asynchronous key state, so the
// keys and the left mouse button held are tracked from their press and release events
// (auto-repeats ignored; the station losing the focus releases everything) for the jog loops to
// read between their event passes. Key presses for the main window go to its key handler after
// the window's access keys have had their turn and before any control of the window sees them.
class ManualInput final : public QObject {
    Q_OBJECT
public:
    ManualInput(Station& st, MainWindow& window);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Station& st_;
    MainWindow& window_;
};

} // namespace quorlan

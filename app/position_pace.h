#pragma once

#include <QObject>

class QTimer;

namespace quorlan {

struct Station;

// Paces the position timer by what a person can see. While the readouts or the tool marker
// change, and at once after any key, click or wheel turn, it ticks about once a screen refresh;
// when they have stood still for a second it ticks ten times a second, which is all a still
// display needs. Every tick is the whole position tick: only the pause between ticks changes.
// Why this matters: docs/architecture.md.
class PositionPace final : public QObject {
public:
    static constexpr int kLively = 16;   // ms: about the screen's refresh, 60 a second
    static constexpr int kResting = 100; // ms
    static constexpr int kStillTicks = 1000 / kLively; // unchanged lively ticks before resting

    // Paces `timer` (and becomes its child); watches the application's input.
    PositionPace(Station& st, QTimer* timer);

    // One tick of the position timer.
    void tick();
    bool resting() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void liven();

    Station& st_;
    QTimer* timer_;
    int stillTicks_ = 0;
};

} // namespace quorlan

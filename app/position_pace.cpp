/*
 * Adapts how often the position timer fires to what changes on screen. tick copies the readouts
 * and the marker position, runs posupdate_Timer, then compares: a change, or any input the
 * application-wide filter sees, makes the interval kLively again. 62 unchanged lively ticks in a
 * row (1000 / 16, about one second) make it kResting.
 */
#include "app/position_pace.h"

#include "core/station.h"
#include "manual/position_display.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace quorlan {

PositionPace::PositionPace(Station& st, QTimer* timer) : QObject(timer), st_(st), timer_(timer)
{
    timer_->setInterval(kLively);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void PositionPace::tick()
{
    const ManualState& m = st_.manual;
    // Copied before the tick, so that the comparison sees what posupdate_Timer may replace.
    const auto readouts = m.readouts;
    const float x = m.markerX;
    const float z = m.markerZ;
    posupdate_Timer(st_);
    if (m.readouts != readouts || m.markerX != x || m.markerZ != z)
        liven();
    else if (!resting() && ++stillTicks_ >= kStillTicks)
        timer_->setInterval(kResting);
}

bool PositionPace::resting() const { return timer_->interval() >= kResting; }

void PositionPace::liven()
{
    stillTicks_ = 0;
    // Also puts right an interval someone else gave the timer. Restarts a running timer; one that
    // preview mode has stopped stays stopped.
    if (timer_->interval() != kLively)
        timer_->setInterval(kLively);
}

bool PositionPace::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin: liven(); break;
    default: break;
    }
    // The event is always passed on: watching input never consumes it.
    return QObject::eventFilter(watched, event);
}

} // namespace quorlan

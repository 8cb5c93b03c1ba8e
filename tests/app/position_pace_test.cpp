#include "tests/app/app_fixture.h"

#include "app/position_pace.h"

#include <QKeyEvent>
#include <QTimer>

using namespace quorlan;
using namespace quorlan::test;

namespace {

// The position timer of a demo-mode station, paced, ticked by hand.
struct PositionPaceTest : AppFixture {
    QTimer timer;
    PositionPace* pace = new PositionPace(st, &timer);

    void still(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            pace->tick();
    }
};

TEST_F(PositionPaceTest, RestsWhenTheDisplayStandsStillAndLivensWhenItMoves)
{
    timer.start();
    EXPECT_EQ(timer.interval(), PositionPace::kLively);
    still(PositionPace::kStillTicks); // the first tick writes the readouts: a change
    EXPECT_FALSE(pace->resting());
    still(1);
    EXPECT_TRUE(pace->resting());
    EXPECT_EQ(timer.interval(), PositionPace::kResting);
    EXPECT_TRUE(timer.isActive());

    // Every tick is still the whole tick: the new position shows at the next one.
    st.pos.targetPosition[AxisZ] = -1.5;
    pace->tick();
    EXPECT_EQ(st.manual.readouts[AxisZ], "-1.500");
    EXPECT_FALSE(pace->resting());
    EXPECT_EQ(timer.interval(), PositionPace::kLively);

    // A move of X alone livens it as well.
    still(PositionPace::kStillTicks);
    ASSERT_TRUE(pace->resting());
    st.pos.targetPosition[AxisX] = 0.25;
    pace->tick();
    EXPECT_FALSE(pace->resting());

    // An interval someone else set is put right at the next change.
    timer.start(1);
    st.pos.targetPosition[AxisX] = 0.5;
    pace->tick();
    EXPECT_EQ(timer.interval(), PositionPace::kLively);
}

TEST_F(PositionPaceTest, AKeyOrAClickLivensAtOnceButDoesNotStartAStoppedTimer)
{
    timer.start();
    still(PositionPace::kStillTicks + 1);
    ASSERT_TRUE(pace->resting());
    QWidget target;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &key);
    EXPECT_FALSE(pace->resting());
    EXPECT_TRUE(timer.isActive());

    still(PositionPace::kStillTicks);
    ASSERT_TRUE(pace->resting());
    timer.stop(); // as preview mode does during its passes
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &click);
    EXPECT_FALSE(pace->resting());
    EXPECT_FALSE(timer.isActive());
}

} // namespace

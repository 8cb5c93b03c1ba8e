// The held-key and mouse state the jogs read.
#include "manual/jog.h"
#include "tests/manual/manual_fixture.h"

using namespace quorlan;
using namespace quorlan::test;

TEST(HeldKeys, PressReleaseAndFocusLoss)
{
    ManualStation s;
    manualKeyDown(s.st, KeyUp);
    manualKeyDown(s.st, KeyLeft);
    EXPECT_EQ(holdingjogkey(s.st), KeyLeft); // Left comes first
    manualKeyUp(s.st, KeyLeft);
    EXPECT_EQ(holdingjogkey(s.st), KeyUp);
    for (int key : {KeyEquals, KeyMinus}) {
        manualKeyUp(s.st, KeyUp);
        manualKeyDown(s.st, key);
        EXPECT_EQ(holdingjogkey(s.st), kJogKeyEqualsOrMinus);
        manualKeyUp(s.st, key);
    }
    manualKeyDown(s.st, KeyPeriod);
    manualLeftButton(s.st, true, false);
    EXPECT_FALSE(JogStopButton(s.st));
    manualFocusLost(s.st);
    EXPECT_EQ(holdingjogkey(s.st), 0);
    EXPECT_FALSE(s.st.manual.leftButtonDown);
    // Pressing on the stop button, or moving onto it with the button down, stops a jog; up
    // again, only the latch of the press remains until the next jog.
    manualLeftButton(s.st, true, false);
    manualLeftButton(s.st, true, true);
    EXPECT_TRUE(JogStopButton(s.st));
    EXPECT_FALSE(s.st.manual.stopLatched);
    manualLeftButton(s.st, false, true);
    EXPECT_FALSE(JogStopButton(s.st));
}

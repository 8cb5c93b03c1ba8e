/*
 * Keeps the held keys, the left button and a stop latch in the station's manual state as press and
 * release events arrive, for the jogs to read.
 */
#include "manual/keyboard.h"

#include "core/station.h"
#include "manual/keys.h"

namespace quorlan {

void manualKeyDown(Station& st, int key)
{
    st.manual.heldKeys.insert(key);
    if (key == KeyEsc)
        st.manual.stopLatched = true;
}

void manualKeyUp(Station& st, int key) { st.manual.heldKeys.erase(key); }

void manualLeftButton(Station& st, bool down, bool onStopButton)
{
    ManualState& m = st.manual;
    // Latches only on the press itself over the stop button; a move with the button already down
    // does not latch again.
    if (down && !m.leftButtonDown && onStopButton)
        m.stopLatched = true;
    m.leftButtonDown = down;
    m.pointerOnStopButton = onStopButton;
}

void manualFocusLost(Station& st)
{
    // The stop latch is left as it stands.
    st.manual.heldKeys.clear();
    st.manual.leftButtonDown = false;
}

} // namespace quorlan

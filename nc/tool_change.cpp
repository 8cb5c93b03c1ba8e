/*
 * Applies an M06 tool change: the tool is the last two digits of the T word, and T0 or the tool
 * already in place changes nothing. A number outside 1 to 8 is reported and the block skipped.
 * Otherwise originOffset shifts by the new tool's offsets minus those kept in the modal state, and
 * takeOutToolOffset later removes the kept ones.
 */
#include "nc/tool_change.h"

#include "core/station.h"
#include "nc/block_reader.h"
#include "nc/path_motion.h"
#include "nc/program_display.h"
#include "nc/word.h"

#include <cmath>

namespace quorlan {

namespace {

Settings::ToolOffset offsetOf(const Station& st, int tool)
{
    // Tool 0 is no tool and has no offset.
    return tool == 0 ? Settings::ToolOffset{} : st.settings.toolOffsets[static_cast<size_t>(tool)];
}

} // namespace

void changeTool(Station& st, Word word)
{
    letEventsIn(st);
    const int t = toolChangedTo(st, word);
    if (t == 0)
        return;
    if (!toolOfTable(t)) {
        reportBlockFault(st, "T" + std::to_string(t) +
                                 " names no tool of the tool table (1 to 8); the tool is not changed.");
        return;
    }
    putToolOffset(st, t);
    ++st.cycle.run.toolChanges;
    if (st.settings.pauseMode) {
        st.run.pauseRequested = true;
        st.run.pauseReason = "Paused for the change to tool #" + std::to_string(t) + ".";
        showProgramLine(st, "CHANGE TO TOOL #" + std::to_string(t));
    }
}

// Rounds first, then keeps the remainder: T303 gives 303 % 100 = 3, and a negative word stays
// negative, so no table tool matches it.
int toolOfWord(double word) { return static_cast<int>(std::fmod(std::nearbyint(word), 100.0)); }

int toolChangedTo(const Station& st, Word toolWord)
{
    if (!toolWord)
        return 0;
    const int t = toolOfWord(*toolWord);
    return t == st.modal.currentTool ? 0 : t;
}

void putToolOffset(Station& st, int tool)
{
    ModalState& m = st.modal;
    // The old tool's offsets come out as they went in, even if the settings changed meanwhile.
    const auto newOffset = offsetOf(st, tool);
    // Kept X 0.1 and new X 0.25 raise the origin by 0.15.
    st.pos.originOffset[AxisX] += newOffset.x - m.toolOffsetX;
    st.pos.originOffset[AxisZ] += newOffset.z - m.toolOffsetZ;
    m.currentTool = tool;
    m.toolOffsetX = newOffset.x;
    m.toolOffsetZ = newOffset.z;
}

void takeOutToolOffset(Station& st)
{
    ModalState& m = st.modal;
    st.pos.originOffset[AxisX] -= m.toolOffsetX;
    st.pos.originOffset[AxisZ] -= m.toolOffsetZ;
    // Zeroed so a second call removes nothing more.
    m.toolOffsetX = m.toolOffsetZ = 0;
}

} // namespace quorlan

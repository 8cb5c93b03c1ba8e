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
    st.ui.processEvents();
    if (!word)
        return;
    const int t = toolOfWord(*word);
    if (t == 0 || t == st.modal.currentTool)
        return;
    if (t < 0 || t > 8) {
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

int toolOfWord(double word) { return static_cast<int>(std::fmod(std::nearbyint(word), 100.0)); }

void putToolOffset(Station& st, int tool)
{
    ModalState& m = st.modal;
    // The old tool's offsets come out as they went in, even if the settings changed meanwhile.
    const auto newOffset = offsetOf(st, tool);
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
    m.toolOffsetX = m.toolOffsetZ = 0;
}

} // namespace quorlan

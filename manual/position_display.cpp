#include "manual/position_display.h"

#include "config/axis.h"
#include "core/station.h"
#include "core/text.h"
#include "servo/motion.h"

namespace quorlan {

namespace {

struct MarkerSize {
    float w; // half width
    float h; // flank height
    float s; // shank end (vertical coordinate)
};

MarkerSize markerSize(const Station& st)
{
    return isInchMachine(st) ? MarkerSize{0.1f, 0.25f, 10.0f} : MarkerSize{2.5f, 6.25f, 200.0f};
}

void line(Station& st, double z1, double x1, double z2, double x2, bool white)
{
    st.ui.previewLine(z1, x1, z2, x2, white);
}

void centreLine(Station& st, float z, float x, const MarkerSize& k, bool white)
{
    line(st, z, x, z, k.s, white);
}

// Flanks and sides of the marker; `sign` -1 draws them mirrored about the spindle axis.
void outerLines(Station& st, float z, float x, const MarkerSize& k, float sign, bool white)
{
    const float tip = sign * x, flank = sign * (x + k.h), shank = sign * k.s;
    line(st, z, tip, z - k.w, flank, white);
    line(st, z, tip, z + k.w, flank, white);
    line(st, z - k.w, shank, z - k.w, flank, white);
    line(st, z + k.w, shank, z + k.w, flank, white);
}

void fiveLines(Station& st, float z, float x, const MarkerSize& k, bool white)
{
    centreLine(st, z, x, k, white);
    outerLines(st, z, x, k, 1.0f, white);
}

// Position of an axis in program coordinates: with a card, read from the chip on every tick;
// in demo mode the interpreter's target is the position.
double shownPosition(Station& st, int axis)
{
    if (st.servo.demoMode)
        return st.pos.targetPosition[axis];
    return commandedPosition(st, axis) - st.pos.originOffset[axis];
}

void showReadout(Station& st, int axis, double value)
{
    std::string text = readoutText(st, value);
    if (text == st.manual.readouts[axis])
        return; // repaint only when a shown digit changes
    st.manual.readouts[axis] = text;
    st.ui.showReadout(axis, text);
}

} // namespace

std::string readoutText(const Station& st, double position)
{
    return fixedText(position, isInchMachine(st) ? 4 : 3);
}

void posupdate_Timer(Station& st)
{
    ManualState& m = st.manual;
    const MarkerSize k = markerSize(st);
    const bool previewing = currentPhase(st) == Phase::Previewing;
    const bool plain = !previewing || m.previewStepMode;

    if (m.markerDrawn && plain) {
        fiveLines(st, m.markerZ, m.markerX, k, false);
        m.markerDrawn = false;
    }

    const double x = shownPosition(st, AxisX);
    const double y = shownPosition(st, AxisY);
    const double z = shownPosition(st, AxisZ);
    m.markerX = static_cast<float>(x);
    m.markerZ = static_cast<float>(z);

    if (!previewing) {
        showReadout(st, AxisX, st.settings.xyConfig > 0 ? x : y);
        showReadout(st, AxisZ, z);
    }

    if (!m.showToolMarker) {
        m.markerDrawn = false;
        return;
    }
    // Running or stepping: the marker is drawn white and erased next tick. Previewing
    // continuously: it is drawn black only, cutting the stock back to the tool's path.
    if (plain)
        fiveLines(st, m.markerZ, m.markerX, k, true);
    centreLine(st, m.markerZ, m.markerX, k, plain);
    line(st, m.markerZ, -m.markerX, m.markerZ, -k.s, false);
    if (!plain) {
        m.markerDrawn = true;
        return;
    }
    outerLines(st, m.markerZ, m.markerX, k, -1.0f, false);
    m.markerDrawn = true;
}

void drawMarkerTrail(Station& st)
{
    std::vector<PreviewMark>& marks = st.preview.marks;
    if (marks.empty())
        return;
    st.ui.previewCutBack(marks, markerSize(st).s);
    marks.clear();
}

void previewActivationWindow(Station& st) { st.ui.setPreviewWindow(-12.5, -2.5, 15, 5); }

} // namespace quorlan

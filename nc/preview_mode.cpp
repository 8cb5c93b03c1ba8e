#include "nc/preview_mode.h"

#include "core/station.h"
#include "manual/position_display.h"
#include "nc/block_reader.h"
#include "nc/program_display.h"
#include "nc/run_control.h"
#include "preview/preview_drawing.h"

#include <array>

namespace quorlan {

namespace {

// Time the waits of preview mode rest between two passes of window events.
constexpr double kWaitRest = 0.005;

// Waits, letting events run, until `done` holds.
template <typename Done>
void waitUntil(Station& st, Done done)
{
    while (!done()) {
        letEventsIn(st);
        st.clock.rest(kWaitRest);
    }
}

// What a pass changes that belongs to the machine: the origin (a G92 of the program) and the
// point the program believes the tool is at. Given back at the end of every pass, so the origin
// the operator set is the origin after the preview, and every Redraw draws the same.
struct MachinePoint {
    std::array<double, 4> originOffset{};
    std::array<double, 4> targetPosition{};
    std::array<double, 4> startPosition{};
};

// Time between two passes of window events while a pass draws at once: the window answers
// throughout and the drawing grows on screen a chunk at a time.
constexpr double kAtOnceChunk = 0.04;

// The program read on by the preview machine with none of the animation's waits, what its
// marker would leave drawn a chunk at a time, until the end or `cut`.
template <typename Cut>
void readAtOnce(Station& st, Cut cut)
{
    PreviewState& p = st.preview;
    p.atOnce = true;
    p.marks.clear();
    st.manual.previewStepMode = false;
    auto show = [&] {
        drawMarkerTrail(st);
        showProgramLines(st);
        showFileProgress(st, p.file);
    };
    double next = st.clock.now() + kAtOnceChunk;
    while (!programFileAtEnd(p.file) && !cut()) {
        previewNextLine(st);
        if (st.clock.now() >= next) {
            show();
            letEventsIn(st);
            next = st.clock.now() + kAtOnceChunk;
        }
    }
    show();
    p.atOnce = false;
}

// One drawing pass from the first line. False when the program cannot be read.
bool drawingPass(Station& st, bool atOnce)
{
    PreviewState& p = st.preview;
    ManualState& m = st.manual;
    st.ui.clearPreview();
    setPreviewScale(st);
    hideJogPanel(st);
    // Events run meanwhile: a Step pressed now makes the first line a stepped one.
    const double until = st.clock.now() + (atOnce ? 0 : 0.1);
    waitUntil(st, [&] { return st.clock.now() >= until; });
    if (!openLoadedProgram(st, p.file))
        return false;
    st.run.lineNumber = 0;
    st.run.lineReported = 0;
    {
        // The pass's own stop: a thread that cannot be cut ends the pass, not preview mode.
        OperationScope pass(st, Operation::Preview);

        st.ui.setPositionTimer(false);
        m.showToolMarker = false;
        const MachinePoint saved{st.pos.originOffset, st.pos.targetPosition, st.pos.startPosition};
        p.demoBefore = st.servo.demoMode;
        p.demoForced = true;
        st.servo.demoMode = true;

        auto cut = [&] {
            return p.previewCloseRequested || p.previewRedrawRequested ||
                   operationStop(st).requested();
        };
        if (atOnce)
            readAtOnce(st, cut);
        while (!programFileAtEnd(p.file) && !cut()) {
            m.previewStepMode = p.previewStepRequested;
            previewNextLine(st);
            showFileProgress(st, p.file);
            letEventsIn(st);
            if (p.previewStepRequested) {
                p.previewStepRequested = false;
                waitUntil(st, [&] {
                    return p.previewStepRequested || p.previewCloseRequested ||
                           p.previewRedrawRequested || operationStop(st).requested();
                });
            }
        }

        restoreDemoMode(st);
        st.pos.originOffset = saved.originOffset;
        st.pos.targetPosition = saved.targetPosition;
        st.pos.startPosition = saved.startPosition;
    }
    // The finished drawing stays on screen until Close Preview or Redraw.
    p.passFinished = true;
    waitUntil(st, [&] {
        return p.previewCloseRequested || p.previewRedrawRequested || operationStop(st).requested();
    });
    p.passFinished = false;
    resetProgress(st);
    closeProgramFile(p.file);
    return true;
}

} // namespace

void restoreDemoMode(Station& st)
{
    PreviewState& p = st.preview;
    if (!p.demoForced)
        return;
    st.servo.demoMode = p.demoBefore;
    p.demoForced = false;
}

void previewMode(Station& st, PreviewDrawing first)
{
    if (st.settings.programBasePath.empty())
        return;
    PreviewState& p = st.preview;
    ManualState& m = st.manual;
    Operator& ui = st.ui;
    OperationScope preview(st, Operation::Preview);
    p.previewStepRequested = p.previewCloseRequested = p.previewRedrawRequested = false;
    const Phase phaseBefore = currentPhase(st);

    const bool fileBefore = ui.fileButtonEnabled();
    ui.setFileButtonEnabled(false);
    ui.setPanelEnabled(Panel::Speed, false);
    enterPhase(st, Phase::Previewing);

    for (bool atOnce = first == PreviewDrawing::AtOnce;; atOnce = false) {
        if (!drawingPass(st, atOnce))
            break;
        if (!p.previewRedrawRequested || operationStop(st).requested())
            break;
        p.previewRedrawRequested = false;
    }

    ui.setPositionTimer(true);
    m.showToolMarker = false;
    showJogPanel(st);
    enterPhase(st, phaseBefore);
    ui.setFileButtonEnabled(fileBefore);
    ui.setPanelEnabled(Panel::Speed, true);
    m.previewStepMode = false;
    p.previewStepRequested = p.previewCloseRequested = p.previewRedrawRequested = false;
}

} // namespace quorlan

#pragma once

#include "core/preview_mark.h"
#include "core/run_state.h"

#include <array>
#include <vector>

namespace quorlan {

// Preview mode: the requests of its buttons and what a drawing pass must give back when it ends.
struct PreviewState {
    bool previewStepRequested = false;   // Step pressed and not yet consumed
    bool previewRedrawRequested = false; // Redraw pressed
    bool previewCloseRequested = false;  // Close Preview pressed
    // The run's reader and interpreter are drawing the current line instead of executing it.
    bool drawing = false;
    // The pass has drawn all it will; the drawing stays until Close Preview or Redraw.
    bool passFinished = false;
    // Half the height of the stock drawing (units), from X Offset.
    double stockRadius = 0.5;
    // The preview area's coordinate window as the scale last set it: Z from left, X from top.
    struct View {
        double left = -12.5, top = -2.5, width = 15, height = 5;
    } view;
    ProgramFile file; // the preview's own handle on the program
    // Drawing at once: the pass reads on with none of the animation's waits and keeps the
    // marker's positions in `marks` (drawn a chunk at a time) instead of moving the marker.
    bool atOnce = false;
    std::vector<PreviewMark> marks;

    // A pass switches demo mode on; whoever ends the station early must restore the card's own
    // mode first, or the shutdown would leave the outputs on and the card open.
    bool demoForced = false;
    bool demoBefore = false;
};

} // namespace quorlan

#pragma once

namespace quorlan {

struct Station;

// What the preview's drawing depends on: inch or millimetre machine.
struct PreviewConstants {
    double step;          // default step of previewStraight (units)
    double arcSpeed;      // arc drawing speed (units/s)
    double stockStart;    // Z where the stock rectangle starts
    double defaultRadius; // stockRadius when X Offset gives none that fits the view
};
PreviewConstants previewConstants(const Station& st);

// The preview area's coordinate window from X Offset (stockRadius), without drawing anything.
void rescaleSmallToolpathView(Station& st);
// The coordinate window from X Offset, then the stock drawn over it in pure red.
void setPreviewScale(Station& st);
// The stock rectangle from Z = zStart to Z = 0, stockRadius either side of the axis.
void drawStock(Station& st, double zStart);

// Raises the run's highest X and Z (the clearance point of a pause) to targetPosition's.
void trackHighest(Station& st);

// The line being executed or drawn must end: a stop request, or Close Preview or Redraw while
// the preview draws it.
bool lineCut(const Station& st);

// One tick of the tool marker with the tip at targetPosition; while drawing at once the
// position is kept for the drawing in one go (drawMarkerTrail) and nothing is drawn now.
void markTool(Station& st);

// Draws the straight move from the current position to targetPosition by moving the tool
// marker in steps: along X with the default step when X is the longer distance, else along Z
// with `step` (0: the default step). Only the part that can be seen is stepped, so a huge or
// non-finite target cannot hold the preview; events run every few steps, and Close Preview or
// Redraw ends the drawing at once.
void previewStraight(Station& st, double step = 0);

} // namespace quorlan

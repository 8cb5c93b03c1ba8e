#pragma once

#include <array>
#include <string>
#include <vector>

namespace quorlan {

struct Station;

// The tables are the inch ones when usesInchTables (config/axis.h).
// Selectable jog steps (machine units), 13 entries.
std::array<float, 13> jogStepTable(bool inch);
// Selectable speeds (units per minute), index from 1; entry 0 is unused.
std::vector<float> buildSpeedTable(bool inch);

// Builds the tables for the machine, sets the bar ranges and shows the settings on the bars.
void SCROLLERSETUP(Station& st);
// Moves bar 0 to 3 to the first table entry not below `value` and shows `value` beside it.
void showSpeedSetting(Station& st, int bar, double value);
// Sets a bar's position as the operator would; its handler runs when the position changes.
void setBarValue(Station& st, int bar, int value);
// Handler of the horizontal bars: 0 jog speed, 3 jog step.
void HScroll1_Scroll(Station& st, int index);
// Handler of the vertical bars: 1 cut speed, 2 plunge speed.
void VScroll1_Change(Station& st, int index);

// Selects Continuous (0) or Step (1).
void option3_MouseDown(Station& st, int index);
// Selects again the mode that was chosen before SCROLLERSETUP ran.
void option3_MouseDown(Station& st);

// Spindle bar: its range from MIN and MAX SPINDLE RPM (fastest at the top), and its handler.
void setupSpindleBar(Station& st);
void rpm_Change(Station& st, int value);
// The RPM button (0) runs the spindle at the bar's speed, the off button (1) stops it.
void chgrpm_Click(Station& st, int index);

// Value label texts.
std::string jogStepText(float step);  // bar handler: 0.0000 / 0.000 / 0.00 / 0.0
std::string jogSpeedText(float speed); // bar handler: #0.00 / #0.0 / #0
std::string speedText(double speed);   // cut and plunge: #0.0 below 10, else #0
// Top of a cut or plunge value label beside its thumb: T and H the cut bar's top and height,
// Lh the label's height, Kh the key hint's height; barMinimum is the table's last index.
double speedLabelTop(double T, double H, double Lh, double Kh, int value, int barMinimum);

} // namespace quorlan

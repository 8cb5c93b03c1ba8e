#pragma once

#include "core/attempt.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorlan {

struct Station;

// The workshop's two hidden tests, started from the main window's keys (Ctrl+Shift+Alt+F6 and
// F7). Both run inside the key handler and let window events run while they wait. A jog arrow
// press ends a running test by setting st.manual.testStopRequested; so does a stop of the test.
// Neither starts unless manual control is allowed (`manualControlAllowed`: the jog panel is
// enabled) and no test is running; while one runs, Start, Preview, Home, Zero and Goto are
// disabled and the station is in Phase::ServiceTest. Either test ends with the spindle stopped.

// The spindle following-error test: asks "Run SPINDLE error test??", then runs the spindle at
// MAX SPINDLE RPM and at random speeds down to MIN SPINDLE RPM, 12 s each, showing the spindle's
// following error, until stopped. False when the operator answered No (the key handling ends
// there); true otherwise, also when the test could not start.
bool spindleFollowingErrorTest(Station& st, bool manualControlAllowed);

// Date and time of day as the report writes them: "mm-dd-yyyy" and the system's time format.
struct WallTime {
    std::string date;
    std::string time;
};
using WallClock = std::function<WallTime()>;
WallTime localWallTime();

// The timed run test: asks the minutes and the machine's serial number, then repeats homing,
// moves, a vibration pattern and spindle speed changes until the time is up, and appends a
// record to the report file ("Test Passed!") or says "Test Failed!". The station's clock times
// the test; `wall` gives the record's date and times.
void timedRunTest(Station& st, bool manualControlAllowed, const WallClock& wall = localWallTime);

// The report file's name for a serial number as typed: "SERIAL" + the serial without its outer
// blanks + ".TXT". nullopt unless that serial is letters, digits, "-" and "_" only, so that a
// serial number cannot lead the file elsewhere.
std::optional<std::string> reportFileName(const std::string& serialAsTyped);
// One pass record: 13 lines, each ending in CR LF, the serial as typed less its leading blanks.
std::string runTestRecord(const std::string& serialAsTyped, const std::string& date,
                          const std::string& startTime, const std::string& endTime);
// Appends `record` to `file` (created when missing). A failed or partial write takes back what
// it added and says why.
Attempt<> appendRecord(const std::filesystem::path& file, const std::string& record);

} // namespace quorlan

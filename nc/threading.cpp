#include "nc/threading.h"

#include "core/station.h"
#include "nc/block_reader.h"
#include "nc/interpreter.h"
#include "nc/path_motion.h"
#include "preview/preview_drawing.h"
#include "servo/spindle.h"

#include <algorithm>
#include <cmath>

namespace quorlan {

namespace {

bool present(double word) { return word != absentMarker; }

constexpr SpeedRange kNarrowRange{500, 1500, 0.01, 150};
constexpr SpeedRange kWideRange{70, 2000, 0.01, 350};

} // namespace

const SpeedRange& threadSpeedRange(bool wide) { return wide ? kWideRange : kNarrowRange; }

bool chooseThreadSpeeds(double lead, double taper, double length, const SpeedRange& range,
                        double& rpm, double& feed)
{
    if (!present(rpm))
        rpm = (range.lowRpm + range.highRpm) / 2;
    const auto outside = [&] {
        return !present(feed) || feed < range.lowFeed || feed > range.highFeed ||
               rpm < range.lowRpm || rpm > range.highRpm;
    };
    int tries = 0;
    while (tries < 11 && outside()) {
        ++tries;
        feed = std::clamp(lead * rpm, range.lowFeed, range.highFeed);
        rpm = feed / lead;
        rpm = std::clamp(feed / lead, range.lowRpm, range.highRpm);
        feed = lead * rpm;
        // Along a taper the tool travels further than along Z; keep the Z feed at lead x rpm.
        // A pass with no Z length has nothing to correct.
        if (present(taper) && taper != 0 && length != 0)
            feed = feed * std::sqrt(length * length + taper * taper) / length;
    }
    return tries < 11;
}

namespace {

// A pre-flight pass notes a thread that cannot be cut, with what the wide range would make of it
// (nothing without a lead).
void noteThread(Station& st, double lead, double taper, double length, bool wide, double rpmWord,
                double feedWord, double rpm, double feed)
{
    PreflightFinding f;
    f.kind = PreflightFinding::Kind::Thread;
    f.line = st.run.lineNumber;
    f.rpm = rpm;
    f.feed = feed;
    f.lead = lead;
    f.wideRange = wide;
    if (!wide && lead != 0) {
        f.wideRpm = rpmWord;
        f.wideFeed = feedWord;
        f.wideRangeCuts =
            chooseThreadSpeeds(lead, taper, length, kWideRange, f.wideRpm, f.wideFeed);
    }
    st.run.findings.push_back(std::move(f));
}

} // namespace

void threadCycle(Station& st, int g)
{
    Settings& s = st.settings;
    ModalState& m = st.modal;
    RunState& run = st.run;
    auto& target = st.pos.targetPosition;
    const double savedCut = s.cutSpeed;
    const double savedPlunge = s.plungeSpeed;
    const bool threading = g == 33;

    double xf = takeWord(st, 'X');
    const double i = takeWord(st, 'I');
    m.arcOffsetI = std::fabs(i);
    const double zf = takeWord(st, 'Z');
    double feed = takeWord(st, 'F');
    const double k = takeWord(st, 'K');
    m.arcOffsetK = std::fabs(k);
    const double taper = takeWord(st, 'A');
    double rpm = takeWord(st, 'S');
    const double u = takeWord(st, 'U');
    // The markers count only outside comments: "(THREAD FOR BOLT)" asks for no finishing pass.
    const std::string rest = outsideComments(run.blockText);
    const bool finishOnly = rest.find_first_of("Oo") != std::string::npos;
    const bool wideRange = rest.find('Q') != std::string::npos;
    const bool moves = linePolicy(st).moves;
    const bool checking = linePolicy(st).checksOnly;

    if (!present(xf) || !present(zf))
        return;
    const double lead = m.arcOffsetK;
    if (threading && lead == 0) {
        // Without a lead there is no feed to tie to the spindle.
        if (checking)
            noteThread(st, 0, taper, 0, wideRange, rpm, feed, rpm, feed);
        else
            reportBlockFault(st, kNoLeadText);
        return;
    }

    const double xs = target[AxisX];
    const double zs = target[AxisZ];
    double depth = std::fabs(i);
    double allowance = threading && present(u) ? std::fabs(u) : 0;
    const bool outwards = xf > xs; // a bore
    if (outwards) {
        depth = -depth;
        allowance = -allowance;
    }
    if (!finishOnly)
        xf += allowance;
    double xcur = (i == 0 || finishOnly) ? xf : xs + depth;
    markStart(st);

    if (threading) {
        const double rpmWord = rpm;
        const double feedWord = feed;
        const double length = std::fabs(zf - zs);
        if (!chooseThreadSpeeds(lead, taper, length, threadSpeedRange(wideRange), rpm, feed)) {
            if (checking) {
                noteThread(st, lead, taper, length, wideRange, rpmWord, feedWord, rpm, feed);
                return;
            }
            st.ui.message("Can't thread:  rpm=" + generalNumber(rpm) + "  feed=" +
                              generalNumber(feed) + "  LEAD=" + generalNumber(lead) + "\r\n" +
                              "Try using Q",
                          Buttons::Ok);
            // The run (or the preview pass) ends here with the spindle off; the station stays,
            // so that the operator can home, zero and run again.
            run.stopRequested = true;
            double off = 0;
            setSpindleRpm(st, off, false);
            return;
        }
    }
    // The passes end where the cycle began.
    if (checking)
        return;
    setSpindleRpm(st, rpm, false);

    auto stopped = [&st] { return lineCut(st); };
    // A move of the cycle: made by the run; drawn by the preview, whose next move then starts
    // where the drawing ended. A retract leaves no trace in the drawing.
    auto feed_ = [&](void (*move)(Station&), bool trace) {
        if (moves) {
            move(st);
            return;
        }
        const bool marker = st.manual.showToolMarker;
        if (!trace)
            st.manual.showToolMarker = false;
        previewStraight(st);
        markStart(st);
        if (!trace)
            st.manual.showToolMarker = marker;
    };
    while (!stopped()) {
        xcur -= depth;
        // Repeated subtraction misses Xf by rounding errors; such a miss is Xf, not a pass short
        // of it followed by a second pass at the same depth.
        if ((outwards ? xcur > xf : xcur < xf) || std::fabs(xcur - xf) < 1e-9)
            xcur = xf;
        const bool lastPass = xcur == xf;
        if (threading)
            feed = lead * rpm;
        target[AxisX] = xcur;
        yieldToInterface(st);
        if (stopped())
            break;
        // In to the pass depth at the start Z.
        st.manual.showToolMarker = true;
        feed_(feedMove, true);
        st.manual.showToolMarker = false;
        target[AxisZ] = zf;
        if (present(taper))
            target[AxisX] = xcur + taper;
        yieldToInterface(st);
        if (stopped())
            break;
        if (present(feed) && (threading || !s.overrideSpd))
            s.cutSpeed = s.plungeSpeed = feed;
        if (threading && moves) {
            // Every pass starts at the same spindle angle, and nothing but the pass runs between
            // the index pulse and its start: no tick of the position display.
            st.ui.setPositionTimer(false);
            syncSpindle(st);
            if (!stopped())
                threadPassMove(st);
            st.ui.setPositionTimer(true);
            if (stopped())
                break;
        } else if (threading) {
            feed_(threadPassMove, true); // drawn without waiting for the spindle
        } else {
            st.manual.showToolMarker = true;
            feed_(feedMove, true);
        }
        st.manual.showToolMarker = true;
        yieldToInterface(st);
        if (stopped())
            break;
        // Clear of the work, back to the start Z, and in again for the next pass.
        markStart(st);
        target[AxisX] = threading ? xs + 3 * depth : xs;
        yieldToInterface(st);
        if (stopped())
            break;
        feed_(rapidMove, false);
        markStart(st);
        target[AxisZ] = zs;
        yieldToInterface(st);
        if (stopped())
            break;
        feed_(rapidMove, false);
        target[AxisX] = lastPass ? xs : xcur;
        yieldToInterface(st);
        if (stopped())
            break;
        st.manual.showToolMarker = true;
        feed_(feedMove, true);
        if (lastPass)
            break;
    }
    s.cutSpeed = savedCut;
    s.plungeSpeed = savedPlunge;
}

} // namespace quorlan

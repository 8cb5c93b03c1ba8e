/*
 * Checks a block before it runs and returns findings; their line is filled in by the caller. The
 * guesses of the items the run executes are joined into a single Guess finding. A walk over those
 * same items then tracks the motion code in force, so that a bare F is judged against the motion
 * the line has set so far. Unknown G and M codes, F words at or below 0, S words above the spindle
 * limit and M06 tools outside the table each add one finding, and every unused word adds one at
 * the end.
 */
#include "nc/block_check.h"

#include "config/settings.h"
#include "core/settings_data.h"
#include "core/text.h"

#include <cmath>
#include <string>

namespace quorlan {

namespace {

// Exactly the G numbers that executeGWord acts on: isDrillingCycle covers 81 to 84, 87 and 88.
bool knownG(int g)
{
    switch (g) {
    case 0: case 1: case 2: case 3: case 4: case 17: case 18: case 19: case 33: case 74:
    case 80: case 90: case 91: case 92: return true;
    default: return isDrillingCycle(g);
    }
}

// M02 and M30 end a program: the run has nothing to do for them.
bool knownM(int m)
{
    switch (m) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 13:
    case 14: case 30: return true;
    default: return false;
    }
}

PreflightFinding finding(PreflightFinding::Kind kind, std::string text)
{
    PreflightFinding f;
    f.kind = kind;
    f.text = std::move(text);
    return f;
}

// The codes whose F is a feed (not a rapid speed, not a thread's feed the lead decides).
bool feedsWithF(int g) { return g == 1 || g == 2 || g == 3 || g == 74 || isDrillingCycle(g); }

} // namespace

// checkBlock makes only one kind outside these three, Guess, so guesses are the findings Start's
// question still shows.
bool readThroughOnly(const PreflightFinding& f)
{
    using K = PreflightFinding::Kind;
    return f.kind == K::Code || f.kind == K::Word || f.kind == K::Range;
}

std::vector<PreflightFinding> checkBlock(const Block& block, const ModalState& modal,
                                         const Settings& s)
{
    using K = PreflightFinding::Kind;
    std::vector<PreflightFinding> found;
    std::string guesses;
    // Only items before runItems count, as the run stops there; guesses "a" and "b" on two items
    // give the single text "a; b".
    for (size_t i = 0; i < block.runItems; ++i)
        for (const std::string& g : block.items[i].guesses)
            guesses += (guesses.empty() ? "" : "; ") + g;
    if (!guesses.empty())
        found.push_back(finding(K::Guess, guesses));

    // S words of G01 to G03, of M codes and on their own are checked only when the program sets
    // the spindle; G33 and G74 check theirs in every mode.
    const bool programSpindle = spindleModeOf(s) == SpindleMode::Program;
    auto checkFeed = [&](Word f) {
        // Under overrideSpd the program's F is never used (feedFromWord), so it is not checked
        // either.
        if (f && *f <= 0 && !s.overrideSpd)
            found.push_back(finding(K::Range, "F" + generalNumber(*f) +
                                                  " is no feed (it must be above 0); the run feeds at "
                                                  "the MIN SPEED setting, " +
                                                  generalNumber(clampSpeed(s, *f)) + "."));
    };
    auto checkRpm = [&](Word rpm, bool runsSpindle) {
        if (rpm && runsSpindle && *rpm > s.maxSpindleRpm)
            found.push_back(finding(K::Range, "S" + generalNumber(*rpm) +
                                                  " is above the MAX SPINDLE RPM setting; the "
                                                  "spindle runs at " +
                                                  generalNumber(s.maxSpindleRpm) + "."));
    };

    // An empty or G00 motion code gives 0, the same test executeBlock uses to send a bare F to the
    // rapid speed.
    int motion = codeNumber(modal.motionCode);
    for (size_t i = 0; i < block.runItems; ++i) {
        const BlockItem& item = block.items[i];
        const int n = item.number();
        switch (item.kind) {
        case BlockItem::Kind::Code:
        case BlockItem::Kind::Modal:
            // Modal items carry the motion code in force rather than one the line wrote, so only
            // Code items are checked for being known; an unknown code's words are not checked.
            if (item.kind == BlockItem::Kind::Code && !knownG(n)) {
                found.push_back(finding(K::Code, item.code +
                                                     " is no code the run knows; it does nothing."));
                break;
            }
            // G00 is left out because its F sets the rapid speed, and G33 because the lead decides
            // a thread's feed.
            if (feedsWithF(n))
                checkFeed(item.word('F'));
            if (n == 1 || n == 2 || n == 3)
                checkRpm(item.word('S'), programSpindle);
            if (n == 33 || n == 74)
                checkRpm(item.word('S'), true);
            // G04, the plane codes and the rest leave the motion alone, as in executeGWord.
            if (n == 80)
                motion = 0;
            else if (n <= 3 || isDrillingCycle(n))
                motion = n;
            break;
        case BlockItem::Kind::M:
            if (!knownM(n)) {
                found.push_back(finding(K::Code, item.code +
                                                     " is no code the run knows; it does nothing."));
            } else if (n == 6) {
                if (const Word t = item.word('T')) {
                    // Only the last two digits of the rounded T are the tool: T1203 gives 3 and
                    // T12 gives 12, which is reported; a negative T stays negative under fmod and
                    // is reported.
                    const int tool = static_cast<int>(std::fmod(std::nearbyint(*t), 100.0));
                    if (tool < 0 || tool > 8)
                        found.push_back(finding(K::Range,
                                                "T" + std::to_string(tool) +
                                                    " names no tool of the tool table (1 to 8); "
                                                    "the tool is not changed."));
                }
            } else {
                // M03, M04, M13 and M14 take an S; the other known M codes take none, so checkRpm
                // finds nothing for them.
                checkRpm(item.word('S'), programSpindle);
            }
            break;
        case BlockItem::Kind::S: checkRpm(item.word('S'), programSpindle); break;
        case BlockItem::Kind::F:
            // With no motion or with G00 in force, a bare F sets the rapid speed, which has no
            // lower bound checked here.
            if (motion != 0)
                checkFeed(item.word('F'));
            break;
        case BlockItem::Kind::Drop: break;
        }
    }
    // Unused words are added after every item's findings, in the order the reader kept them.
    for (const std::string& w : block.unusedWords)
        found.push_back(finding(K::Word, "\"" + w + "\" is taken by no code and ignored."));
    return found;
}

} // namespace quorlan

// checkBlock: what a block holds that the run cannot take as written, before anything is done;
// and the read-through that lists it (the dry run's), while Start asks as before.
#include "core/settings_data.h"
#include "nc/block_check.h"
#include "nc/preflight.h"
#include "tests/nc/nc_fixture.h"

namespace quorlan::test {
namespace {

std::string checked(const char* line, const char* motion, const Settings& s)
{
    ModalState modal;
    modal.motionCode = motion;
    std::string out;
    for (const PreflightFinding& f : checkBlock(readBlock(line, motion), modal, s))
        out += (out.empty() ? "" : " | ") + std::string(findingKindName(f.kind)) + ": " + f.text;
    return out;
}

TEST(CheckBlock, FindsWhatTheRunCannotTakeAsWritten)
{
    Settings s;
    s.spindleMode = 2;
    s.maxSpindleRpm = 2000;
    s.minSpeed = 0.1;
    s.overrideSpd = false;
    const struct {
        const char* line;
        const char* motion;
        const char* findings;
    } cases[] = {
        {"G01 X1 Z-1 F5 S800", "", ""},
        {"N10 G90 G18 (O1234) M30", "", ""},
        // Codes the run does not know do nothing; their words go to the modal motion.
        {"G05 X1", "G01", "code: G05 is no code the run knows; it does nothing."},
        {"G20 G21", "", "code: G20 is no code the run knows; it does nothing. | "
                        "code: G21 is no code the run knows; it does nothing."},
        {"G100", "", "code: G100 is no code the run knows; it does nothing."},
        {"M99", "", "code: M99 is no code the run knows; it does nothing."},
        // Words no code takes.
        {"G01 X1 R4", "", "word: \"R4\" is taken by no code and ignored."},
        {"T2 M06", "", "word: \"T2\" is taken by no code and ignored."},
        {"G33 X0.45 Z-1 K0.05 Q O", "", ""},
        // A or B no motion takes is what the reader guesses at, as before.
        {"A5", "G01", "guess: \"A5\" is taken by no code and ignored"},
        {"G01 X 1.5 Z--5", "",
         "guess: \"X 1.5\" is read as X1.5; \"Z--5\" is read as Z0"},
        // Values out of range, with what the run makes of them.
        {"M06 T9", "", "range: T9 names no tool of the tool table (1 to 8); the tool is not changed."},
        {"M06 T0808", "", ""},
        {"M06 T0", "", ""},
        {"G01 X1 F-3", "",
         "range: F-3 is no feed (it must be above 0); the run feeds at the MIN SPEED setting, 0.1."},
        {"G02 X1 Z1 R1 F0", "",
         "range: F0 is no feed (it must be above 0); the run feeds at the MIN SPEED setting, 0.1."},
        {"F0", "G01",
         "range: F0 is no feed (it must be above 0); the run feeds at the MIN SPEED setting, 0.1."},
        {"F0", "", ""}, // under no motion code it is the rapid speed
        {"G00 X1 F0", "", ""},
        {"M03 S2500", "", "range: S2500 is above the MAX SPINDLE RPM setting; the spindle runs at 2000."},
        {"S2500", "", "range: S2500 is above the MAX SPINDLE RPM setting; the spindle runs at 2000."},
        {"G33 X0.45 Z-1 K0.001 S2500", "",
         "range: S2500 is above the MAX SPINDLE RPM setting; the spindle runs at 2000."},
        // Only what the run reads: past a backslash the run reads nothing.
        {"G01 X1 \\ G05", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(checked(c.line, c.motion, s), c.findings);
    }
    // With the operator's speeds in force an F word is not used; in another spindle mode S is not.
    s.overrideSpd = true;
    s.spindleMode = 1;
    EXPECT_EQ(checked("G01 X1 F-3 S2500", "", s), "");
}

// The read-through names an unknown code with its line; Start does not ask about it, and the
// run does what it did.
TEST(CheckBlock, TheReadThroughReportsAnUnknownCodeWithItsLine)
{
    NcRig rig(0.5, 0.1);
    const auto findings = preflightProgram(rig.st, "G90\nG01 X0.4 F5\nG05 X0.3\nM77\n");
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findingText(findings[0]), "Line 3: G05 is no code the run knows; it does nothing.");
    EXPECT_EQ(findingText(findings[1]), "Line 4: M77 is no code the run knows; it does nothing.");
    EXPECT_TRUE(startFindings(findings).empty());
    rig.run({"G01 X0.4 F5", "G05 X0.3"});
    EXPECT_EQ(rig.path(), "feed X0.4 Z0.1; feed X0.3 Z0.1");
}

} // namespace
} // namespace quorlan::test

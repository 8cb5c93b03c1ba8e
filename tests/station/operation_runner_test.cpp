// The operation runner: a stop asked for inside each kind of wait ends that wait before its next
// register read, and a stop belongs to the operation it was asked for.
#include "core/operations.h"
#include "manual/jog.h"
#include "nc/interpreter.h"
#include "nc/run_control.h"
#include "servo/arc.h"
#include "servo/homing.h"
#include "servo/motion.h"
#include "servo/spindle.h"
#include "service/service_tests.h"
#include "station/operation_runner.h"
#include "tests/manual/manual_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace quorlan;
using namespace quorlan::test;

// The register accesses after the stop, up to the first write: a wait that ends at the stop reads
// nothing more; an operation that stops a chip after its wait (the jog's smooth stop, the homing's,
// the spindle after a test) reads that chip's busy bit once before the command. A wait that went
// on would read its status over and over.
TEST(OperationRunner, AStopInsideAWaitEndsItBeforeItsNextRegisterRead)
{
    struct Case {
        const char* what;
        Operation operation;
        int stopAtPass; // the event pass inside the wait at which the stop is asked for
        std::function<void(ManualStation&)> wait;
        int busyReads; // reads of the stopping command's busy bit
    };
    const Case cases[] = {
        {"a move", Operation::Run, 20,
         [](ManualStation& s) { linearMoveAndWait(s.st, 20, 2, -2, 0, -1); }, 0},
        {"an arc", Operation::Run, 20,
         [](ManualStation& s) { arcMove(s.st, 10, 1, AxisZ, AxisX, 0, 0, 0, -1, 1, -1, -1); }, 0},
        {"a dwell", Operation::Run, 20,
         [](ManualStation& s) {
             s.st.modal.dwellTime = 20; // 2 s
             dwellWait(s.st);
         },
         0},
        {"the spindle's shield wait", Operation::Spindle, 0,
         [](ManualStation& s) {
             s.st.settings.ignoreSafetyShield = false;
             s.card.setShieldOpen(true);
             s.ui.answers.push_back(AnswerRetry);
             double rpm = 1200;
             setSpindleRpm(s.st, rpm, false);
         },
         1},
        {"the index wait", Operation::Run, 5,
         [](ManualStation& s) {
             s.card.setIndexMissing(AxisSpindle, true);
             waitSpindleIndex(s.st, AxisSpindle);
         },
         0},
        {"a homing", Operation::HomeZeroGoto, 20,
         [](ManualStation& s) { static_cast<void>(homeAxis(s.st, AxisX, 70, 80.0 / 60, -0.1)); }, 1},
        {"a jog", Operation::Jog, 20,
         [](ManualStation& s) {
             manualKeyDown(s.st, KeyLeft);
             command9_MouseDown(s.st, JogLeft);
         },
         1},
        {"a service test", Operation::ServiceTest, 20,
         [](ManualStation& s) {
             s.ui.answers.push_back(AnswerYes);
             static_cast<void>(spindleFollowingErrorTest(s.st, true));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualStation s;
        s.st.settings.ignoreSafetyShield = true;
        s.card.traceRegisters(true);
        std::optional<size_t> stopAt;
        const auto stop = [&] {
            operationStop(s.st).request();
            stopAt = s.card.registerTrace().size();
        };
        // At the given event pass, or (pass 0) at the wait's question to the operator.
        s.ui.onEvents = [&, pass = 0]() mutable {
            if (c.stopAtPass > 0 && ++pass == c.stopAtPass)
                stop();
        };
        s.ui.onMessage = [&](const std::string&) {
            if (c.stopAtPass == 0 && !stopAt)
                stop();
        };
        {
            OperationScope op(s.st, c.operation);
            c.wait(s);
        }
        ASSERT_TRUE(stopAt) << "the wait did not let events in";
        const auto& trace = s.card.registerTrace();
        int reads = 0;
        for (size_t i = *stopAt; i < trace.size() && !trace[i].write; ++i)
            ++reads;
        EXPECT_EQ(reads, c.busyReads);
    }
}

TEST(OperationRunner, AStopStaysWithTheOperationItWasAskedFor)
{
    ManualStation s;
    // A homing stopped from inside its wait...
    s.ui.onEvents = [&, pass = 0]() mutable {
        if (++pass == 10)
            operationStop(s.st).request();
    };
    {
        OperationScope homing(s.st, Operation::HomeZeroGoto);
        EXPECT_FALSE(homeAxis(s.st, AxisX, 70, 80.0 / 60, -0.1));
    }
    EXPECT_TRUE(operationStop(s.st).requested()); // readable after it ended
    // ...leaves the next one alone.
    s.ui.onEvents = nullptr;
    {
        OperationScope next(s.st, Operation::HomeZeroGoto);
        EXPECT_FALSE(operationStop(s.st).requested());
        EXPECT_TRUE(homeAxis(s.st, AxisX, 70, 80.0 / 60, -0.1));
    }

    // Nested inside a run paused at its clearance position: the jog's own stop ends the jog, not
    // the run; a stop of the run is the run's alone, and a fault's reaches both.
    OperationScope run(s.st, Operation::Run);
    {
        OperationScope jog(s.st, Operation::Jog);
        operationStop(s.st).request();
        EXPECT_EQ(currentOperation(s.st), Operation::Jog);
    }
    EXPECT_FALSE(operationStop(s.st).requested());
    {
        OperationScope jog(s.st, Operation::Jog);
        stopEveryOperation(s.st);
    }
    EXPECT_TRUE(operationStop(s.st).requested());
}

TEST(OperationRunner, AdmitsOneOperationAtATime)
{
    SimStation s;
    EXPECT_TRUE(runnerAdmits(s.st, Operation::Run));
    {
        OperationScope run(s.st, Operation::Run);
        for (Operation o : {Operation::Run, Operation::Preview, Operation::Load, Operation::Editor})
            EXPECT_FALSE(runnerAdmits(s.st, o)) << static_cast<int>(o);
        EXPECT_TRUE(runnerAdmits(s.st, Operation::Jog)); // at the clearance position
        OperationScope jog(s.st, Operation::Jog);
        EXPECT_FALSE(runnerAdmits(s.st, Operation::Jog)); // an arrow key's repeat
        EXPECT_TRUE(insideOperation(s.st));
    }
    EXPECT_FALSE(insideOperation(s.st));
    enterPhase(s.st, Phase::Closing);
    EXPECT_FALSE(runnerAdmits(s.st, Operation::Jog));
    // Whatever starts regardless while the station closes starts stopped.
    OperationScope late(s.st, Operation::HomeZeroGoto);
    EXPECT_TRUE(operationStop(s.st).requested());
}

// Esc stops the innermost jog, home/zero/goto or service test through its own token, and nothing
// else: not a run, not an operation outside those, not the one it is nested in.
TEST(OperationRunner, EscStopsTheInnermostManualOperationOnly)
{
    SimStation s;
    EXPECT_FALSE(escPress(s.st)); // nothing runs
    OperationScope run(s.st, Operation::Run);
    EXPECT_FALSE(escPress(s.st));
    EXPECT_FALSE(operationStop(s.st).requested()) << "Esc is no Halt";
    for (Operation o : {Operation::Jog, Operation::HomeZeroGoto, Operation::ServiceTest}) {
        SCOPED_TRACE(static_cast<int>(o));
        OperationScope manual(s.st, o);
        {
            // A load or the setup on top: Esc reaches through it to the manual operation.
            OperationScope setup(s.st, Operation::Setup);
            EXPECT_TRUE(escPress(s.st));
            EXPECT_FALSE(operationStop(s.st).requested());
        }
        EXPECT_TRUE(operationStop(s.st).requested());
    }
    EXPECT_FALSE(operationStop(s.st).requested()) << "the run goes on";
}

// Pause belongs to a run on the stack; with none, the press does nothing.
TEST(OperationRunner, PauseOnlyWithARunOnTheStack)
{
    SimStation s;
    pausePress(s.st);
    EXPECT_FALSE(s.st.run.pauseRequested);
    OperationScope run(s.st, Operation::Run);
    pausePress(s.st);
    EXPECT_TRUE(s.st.run.pauseRequested);
    EXPECT_EQ(s.ui.statusText(), "Program will pause after current motion completes.");
}

#pragma once

#include "core/clock.h"
#include "core/card_library.h"
#include "sim/sim_card.h"

#include <array>
#include <string>

namespace quorlan::sim {

// The card-access library bound in process to a simulated card, for tests and tools.
// setupPALLIX opens it (0), closePALLIX closes it (1 when it was not open); inportpci and
// outportpci reach the card while it is open and answer -1 / do nothing while it is not; the
// legacy port exports behave as with no card at all (reads 0xFF, writes lost).
// Given a SimClock, every register access costs `accessTime` of simulated time (1 us by default,
// about one PCI access), so that loops polling a register make progress.
class SimCardLibrary final : public quorlan::CardLibrary {
public:
    explicit SimCardLibrary(SimCard& card, SimClock* clock = nullptr, double accessTime = 1e-6);

    int setupPALLIX() override;
    int closePALLIX() override;
    std::string geterrstr() override { return error_; }
    int inportpci(int reg) override;
    void outportpci(int reg, int value) override;
    int inportisa(int port) override;
    void outportisa(int port, int value) override;

    bool isOpen() const { return open_; }
    // The next setupPALLIX fails with this text (empty: it succeeds), as with a card not found.
    void failOpen(std::string text) { openFailure_ = std::move(text); }
    // From now on every access of the open card fails with this text: reads answer 0xFF, writes
    // are lost, as with a card that was pulled or a daemon that went away.
    void loseCard(std::string text);
    bool accessFailed() override { return lost_; }

    // A loop that polls only status and input registers and has read the same answers a few
    // rounds over, nothing written since, has the clock moved on to the moment one of the
    // registers it reads may answer differently (a sample, a chip's busy time ending), and on
    // until one does, up to kPollSkipLimit ahead: it then costs a few passes where it took
    // thousands, and sees every change when it did before. The dry run turns it on; tests that
    // count the passes of a loop leave it off.
    void skipRepeatedPolls(bool on) { skipPolls_ = on; }
    static constexpr double kPollSkipLimit = 0.05;

private:
    void spend();
    void skipIfRepeated(int reg, int value);

    void newRound();

    struct LastRead {
        long long round = -1; // round_ at the read
        int value = -1;
        int rounds = 0;       // the same answer read this many times over in the round
    };
    static constexpr int kRoundsBeforeSkip = 8;

    SimCard& card_;
    SimClock* clock_;
    double accessTime_;
    bool open_ = false;
    bool lost_ = false;
    std::string error_;
    std::string openFailure_;
    bool skipPolls_ = false;
    // A round: the reads since the last write or data, timer or ISA access.
    long long round_ = 0;
    unsigned polled_ = 0; // the registers read in this round
    std::array<LastRead, 16> lastRead_{};
};

} // namespace quorlan::sim

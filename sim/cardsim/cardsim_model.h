#pragma once

// The simulated card as a virtual card: registers go to the card, and people's commands (status,
// set, stop) read and change it.

#include "cardlib/kit/virtual_server.h"
#include "sim/sim_card.h"

#include <string>
#include <string_view>

namespace quorlan::cardsim {

class CardsimModel final : public kit::VirtualCardModel {
public:
    explicit CardsimModel(sim::SimCard& card) : card_(card) {}
    // The server whose state status reports show (who holds the card, the interrupt register).
    void attach(const kit::VirtualCardServer& server) { server_ = &server; }

    uint8_t readPort(uint32_t reg) override { return static_cast<uint8_t>(card_.read(static_cast<int>(reg))); }
    void writePort(uint32_t reg, uint8_t value) override { card_.write(static_cast<int>(reg), value); }
    std::string command(std::string_view text, bool& ok, bool& stop) override;

    std::string statusText();
    std::string statusJson();
    // Applies "set WHAT [AXIS] VALUE"; false with `why` when the words make no sense.
    bool set(const std::vector<std::string>& words, std::string& why);

private:
    sim::SimCard& card_;
    const kit::VirtualCardServer* server_ = nullptr;
};

// What `quorlan-cardsim travel` prints: the simulated lathe's end stops as the machine file's
// travel lines ("X TRAVEL=-6,0.5", CR LF ended), for a program folder's CONTROL.DAT.
std::string travelLines();

// What `quorlan-cardsim --help` prints.
std::string helpText();

} // namespace quorlan::cardsim

// quorlan-cardsim's commands on a simulated card in this process.

#include "sim/cardsim/cardsim_model.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorlan::cardsim {
namespace {

// One command for the model, whether it must be accepted, and an optional check on the card
// afterwards; cases that must be refused leave the check null.
struct Case {
    const char* command;
    bool ok;
    std::function<bool(sim::SimCard&)> holds;
};

// Each case runs on a fresh clock, card and model, so a fault injected by one case cannot carry
// into the next.
TEST(CardsimCommands, SetFlipsInputsAndInjectsFaults)
{
    const Case cases[] = {
        {"set shield open", true, [](sim::SimCard& c) { return (c.inputRegister(14) & 0x02) != 0; }},
        {"set inputs 13 0x5A", true, [](sim::SimCard& c) { return c.inputRegister(13) == 0x5A; }},
        {"set inputs 15 7", true, [](sim::SimCard& c) { return c.inputRegister(15) == 7; }},
        // X is below its switch at power-on, so the switch reads open unless stuck closed.
        {"set home-switch x stuck-open", true, [](sim::SimCard& c) { return (c.inputRegister(12) & 0x01) == 0; }},
        {"set home-switch X stuck-closed", true, [](sim::SimCard& c) { return (c.inputRegister(12) & 0x01) != 0; }},
        {"set chip 1 no-reset", true,
         [](sim::SimCard& c) {
             // With the no-reset fault on chip 1, this reset leaves chip 1's status at 0.
             c.write(2, 0x00); // RESET
             return c.chip(1).status == 0;
         }},
        {"set shield ajar", false, nullptr},
        {"set chip 7 normal", false, nullptr},
        {"set inputs 14 1", false, nullptr},
        {"set inputs 13 300", false, nullptr},
        {"set", false, nullptr},
        {"reboot", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SimClock clock;
        sim::SimCard card(clock);
        CardsimModel model(card);
        // ok starts true, so a refused command shows only if model.command clears it.
        bool ok = true, stop = false;
        std::string answer = model.command(c.command, ok, stop);
        EXPECT_EQ(ok, c.ok) << answer;
        // No set command, accepted or refused, asks the caller to stop.
        EXPECT_FALSE(stop);
        if (c.holds) {
            // The check runs only after simulated time has moved on by 0.01.
            clock.advance(0.01);
            EXPECT_TRUE(c.holds(card));
        }
    }
}

TEST(CardsimCommands, StatusJsonHasWhatScriptsRead)
{
    SimClock clock;
    sim::SimCard card(clock);
    CardsimModel model(card);
    // 0x24 is 36, so this write to register 14 must come back as "control": 36 in the JSON.
    card.write(14, 0x24);
    bool ok = false, stop = false;
    std::string json = model.command("status --json", ok, stop);
    ASSERT_TRUE(ok);
    for (const char* key : {"\"control\": 36,", "\"inputs\": {\"12\": ", "\"13\": ", "\"14\": ", "\"15\": ",
                            "\"chips\": [{\"status\": ", "\"desired_position\": ", "\"real_position\": ",
                            "\"filter\": [", "\"stop_error\": ", "\"spindle_rpm\": "})
        EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
    // Counts the "stop_error" keys, one per chip object, so the status must list four chips.
    size_t chips = 0;
    for (size_t at = json.find("\"stop_error\""); at != std::string::npos; at = json.find("\"stop_error\"", at + 1))
        ++chips;
    EXPECT_EQ(chips, 4u);
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");

    // Byte for byte as scripts have always read it: the spacing, the integers, the axes to six
    // places and the speed to three.
    sim::SimCard fresh(clock);
    // A card nobody has written gives exactly the defaults below; ok and stop carry over from the
    // first command and are not checked here.
    CardsimModel still(fresh);
    EXPECT_EQ(still.command("status --json", ok, stop),
              "{\"control\": 0, \"inputs\": {\"12\": 255, \"13\": 0, \"14\": 45, \"15\": 0}, \"chips\": ["
              "{\"status\": 132, \"desired_position\": 0, \"real_position\": 0, \"filter\": [0, 0, 0, 0], "
              "\"stop_error\": -1}, {\"status\": 132, \"desired_position\": 0, \"real_position\": 0, "
              "\"filter\": [0, 0, 0, 0], \"stop_error\": -1}, {\"status\": 132, \"desired_position\": 0, "
              "\"real_position\": 0, \"filter\": [0, 0, 0, 0], \"stop_error\": -1}, {\"status\": 132, "
              "\"desired_position\": 0, \"real_position\": 0, \"filter\": [0, 0, 0, 0], \"stop_error\": -1}], "
              "\"axes\": [-1.000000, 0.000000, -4.000000, 0.000000], \"spindle_rpm\": 0.000, \"held\": false, "
              "\"fast_channel\": false, \"interrupt_control\": 0}\n");

    // stop asks the caller to stop and still reports success.
    std::string text = model.command("stop", ok, stop);
    EXPECT_TRUE(ok && stop);
}

} // namespace
} // namespace quorlan::cardsim

/*
 * Serves the simulated card to the card-access library and answers the command lines sent to the
 * running card. command splits a line into words and dispatches: status and status --json call the
 * card's advance and then report registers, chips and axes; stop only flags the caller to end
 * serving; set parses its words into one of SimCard's fault or input setters. Port reads and
 * writes go straight to the card. The attached server, when there is one, adds who holds the card
 * and the interrupt register to the reports.
 */
#include "sim/cardsim/cardsim_model.h"

#include "core/axis_settings.h"
#include "core/json_text.h"
#include "core/text.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <sstream>

namespace quorlan::cardsim {

namespace {

constexpr const char* kAxisNames[sim::kChips] = {"X", "Y", "Z", "spindle"};

// Splits on any whitespace; empty or blank text gives no words, which command then rejects as
// unknown.
std::vector<std::string> splitWords(std::string_view text)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// An axis by its letter or number: X, Y, Z, S (spindle), or 0 to 3.
bool parseAxis(const std::string& word, int& axis)
{
    // Four accepted spellings per axis; the row index is the axis number, so spindle, S, s and 3
    // all give 3.
    static const char* const names[sim::kChips][4] = {
        {"X", "x", "0", "X"}, {"Y", "y", "1", "Y"}, {"Z", "z", "2", "Z"}, {"S", "s", "3", "spindle"}};
    for (int i = 0; i < sim::kChips; ++i) {
        for (const char* name : names[i]) {
            if (word == name) {
                axis = i;
                return true;
            }
        }
    }
    return false;
}

bool parseInt(const std::string& word, int& value)
{
    char* end = nullptr;
    // Base 0 lets strtol take 0x1F (31) or a leading-zero octal as well as decimal; the whole word
    // must be consumed and the value must fit a register byte, so 256, -1 or 12a fail.
    long v = std::strtol(word.c_str(), &end, 0);
    if (end == word.c_str() || *end != '\0' || v < 0 || v > 255)
        return false;
    value = static_cast<int>(v);
    return true;
}

// One of two words, for an on/off setting.
bool parseChoice(const std::string& word, const char* yes, const char* no, bool& value)
{
    // The first word sets true, the second false; any other word leaves value as it was and fails.
    if (word == yes)
        value = true;
    else if (word == no)
        value = false;
    else
        return false;
    return true;
}

std::string format(const char* fmt, auto... args)
{
    // snprintf cuts a longer result at 255 characters and always ends it with a terminator, so the
    // returned string is at most that long.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

} // namespace

std::string travelLines()
{
    const auto axes = sim::SimConfig::latheAxes();
    std::string out;
    // Only X and Z get travel lines, each derived from the simulated axis through travelOf at its
    // counts per unit.
    for (const auto& [axis, key] : {std::pair{AxisX, "X TRAVEL"}, std::pair{AxisZ, "Z TRAVEL"}}) {
        const sim::AxisConfig& a = axes[static_cast<size_t>(axis)];
        const AxisTravel t = sim::travelOf(a, a.countsPerUnit);
        out += std::string(key) + "=" + generalNumber(t.low) + "," + generalNumber(t.high) + "\r\n";
    }
    return out;
}

std::string helpText()
{
    return R"(quorlan-cardsim: the virtual servo card. It serves a simulated card and lathe in real time,
which the station's card-access library finds and opens like a real card.

Usage:
  quorlan-cardsim                  serve the card in the foreground until stopped (Ctrl-C or stop)
  quorlan-cardsim status           print the registers, each chip's state and the axis positions
  quorlan-cardsim status --json    the same as one JSON object, for scripts
  quorlan-cardsim set WHAT ...     flip an input or inject a fault (below)
  quorlan-cardsim stop             end the running card
  quorlan-cardsim travel           print the simulated lathe's X TRAVEL and Z TRAVEL lines
  quorlan-cardsim --help           this text

status, set and stop talk to the running card, also while a station holds it.

set:
  set shield open|closed               the safety shield's switch
  set door-lock fails|works            whether the shield lock's feedback comes on
  set controller enabled|disabled      disabled: the drives' power cannot come on (e-stop)
  set home-switch AXIS normal|stuck-open|stuck-closed
  set chip N normal|busy-stuck|no-reset    N = 0..3, the chip of axis N
  set blocked AXIS on|off              the axis cannot move (a crash, a jammed slide)
  set index AXIS missing|present       the encoder's index pulse
  set timer stopped|running            the interval timer
  set inputs 13|15 VALUE               the general inputs of register 13 or 15 (0..255)
AXIS is X, Y, Z or S (spindle), or 0..3.

The card's socket is in $XDG_RUNTIME_DIR/quorlan-cardsim/ (/tmp/quorlan-cardsim-<user id>/ when
XDG_RUNTIME_DIR is not set), a folder only its owner may use; only the same user or root may
connect. --socket-folder DIR serves or reaches a card elsewhere.
)";
}

std::string CardsimModel::command(std::string_view text, bool& ok, bool& stop)
{
    std::vector<std::string> words = splitWords(text);
    // ok starts true so that status and stop report success; stop is written only for the stop
    // command and is otherwise left as the caller set it.
    ok = true;
    if (words.size() == 1 && words[0] == "status")
        return statusText();
    // --json counts only as the single second word; status with any other extra word falls through
    // to unknown command.
    if (words.size() == 2 && words[0] == "status" && words[1] == "--json")
        return statusJson();
    if (words.size() == 1 && words[0] == "stop") {
        stop = true;
        return "stopping\n";
    }
    if (!words.empty() && words[0] == "set") {
        std::string why;
        ok = set(words, why);
        return ok ? "ok\n" : why + "\n";
    }
    ok = false;
    return "unknown command: " + std::string(text) + " (see quorlan-cardsim --help)\n";
}

bool CardsimModel::set(const std::vector<std::string>& words, std::string& why)
{
    // Missing words read as empty, which no branch below accepts, so a short command fails instead
    // of indexing past the end.
    const std::string what = words.size() > 1 ? words[1] : "";
    const std::string a = words.size() > 2 ? words[2] : "";
    const std::string b = words.size() > 3 ? words[3] : "";
    // why is filled before parsing, echoing every word after set, so a failure repeats exactly
    // what was given.
    why = "cannot set: ";
    for (size_t i = 1; i < words.size(); ++i)
        why += (i > 1 ? " " : "") + words[i];
    why += " (see quorlan-cardsim --help)";
    bool flag = false;
    int axis = 0, value = 0;
    // n includes set itself: 3 means WHAT and one value, 4 means WHAT, an axis or register, and a
    // value.
    const size_t n = words.size();

    // In each pair the first word means true for its setter: shield open gives
    // setShieldOpen(true), controller disabled gives setControllerDisabled(true); for inputs the
    // register word is checked to be 13 or 15 before atoi reads it.
    if (what == "shield" && n == 3 && parseChoice(a, "open", "closed", flag))
        card_.setShieldOpen(flag);
    else if (what == "door-lock" && n == 3 && parseChoice(a, "fails", "works", flag))
        card_.setDoorLockFails(flag);
    else if (what == "controller" && n == 3 && parseChoice(a, "disabled", "enabled", flag))
        card_.setControllerDisabled(flag);
    else if (what == "timer" && n == 3 && parseChoice(a, "stopped", "running", flag))
        card_.setTimerStopped(flag);
    else if (what == "blocked" && n == 4 && parseAxis(a, axis) && parseChoice(b, "on", "off", flag))
        card_.setAxisBlocked(axis, flag);
    else if (what == "index" && n == 4 && parseAxis(a, axis) && parseChoice(b, "missing", "present", flag))
        card_.setIndexMissing(axis, flag);
    else if (what == "home-switch" && n == 4 && parseAxis(a, axis) &&
             (b == "normal" || b == "stuck-open" || b == "stuck-closed"))
        card_.setHomeSwitchFault(axis, b == "normal"       ? sim::SwitchFault::None
                                       : b == "stuck-open" ? sim::SwitchFault::StuckOpen
                                                           : sim::SwitchFault::StuckClosed);
    else if (what == "chip" && n == 4 && parseAxis(a, axis) && (b == "normal" || b == "busy-stuck" || b == "no-reset"))
        card_.setChipFault(axis, b == "normal"       ? sim::ChipFault::None
                                 : b == "busy-stuck" ? sim::ChipFault::BusyStuck
                                                     : sim::ChipFault::NoReset);
    else if (what == "inputs" && n == 4 && (a == "13" || a == "15") && parseInt(b, value))
        card_.setGeneralInputs(std::atoi(a.c_str()), value);
    else
        return false;
    return true;
}

std::string CardsimModel::statusText()
{
    card_.advance();
    std::string out;
    // held is true only with a server attached, so server_ is dereferenced below only when it
    // exists; without one the interrupt control reads 0.
    const bool held = server_ && server_->held();
    out += format("card: %s, interrupt control %08Xh\n",
                  !held                          ? "free"
                  : server_->fastChannelOpen() ? "in use by a station (registers through shared memory)"
                                               : "in use by a station",
                  server_ ? server_->interruptControl() : 0u);
    out += format("control register (14): %02Xh  servo power %s, brake %s, spindle %s, coolant %s, shield %s\n",
                  card_.controlRegister(), card_.servoPowerOn() ? "on" : "off",
                  card_.brakeReleased() ? "released" : "engaged", card_.spindleOutputOn() ? "on" : "off",
                  card_.coolantOn() ? "on" : "off", card_.shieldLocked() ? "locked" : "unlocked");
    out += format("inputs: 12 = %02Xh  13 = %02Xh  14 = %02Xh  15 = %02Xh\n", card_.inputRegister(12),
                  card_.inputRegister(13), card_.inputRegister(14), card_.inputRegister(15));
    for (int i = 0; i < sim::kChips; ++i) {
        sim::ChipState c = card_.chip(i);
        out += format("chip %d (%s): status %02Xh, desired %lld, real %lld, filter %d,%d,%d,%d, stop error %d, %s%s\n",
                      i, kAxisNames[i], c.status, c.desiredPosition, c.realPosition, c.kp, c.ki, c.kd, c.il,
                      c.stopError, c.velocityMode ? "velocity mode" : "position mode", c.moving ? ", moving" : "");
    }
    // The text report gives only the X and Z positions; the JSON one gives all four axes.
    out += format("axes: X %.4f  Z %.4f  spindle %.1f rpm\n", card_.axisPosition(0), card_.axisPosition(2),
                  card_.spindleRpm());
    return out;
}

std::string CardsimModel::statusJson()
{
    using Json = nlohmann::ordered_json;
    card_.advance();
    Json inputs = Json::object();
    // Input registers 12 to 15, keyed by their number as text.
    for (int reg = 12; reg <= 15; ++reg)
        inputs[std::to_string(reg)] = card_.inputRegister(reg);
    Json chips = Json::array();
    for (int i = 0; i < sim::kChips; ++i) {
        sim::ChipState c = card_.chip(i);
        // Each chip's entry sits at its axis number in the array; the filter terms go as an array
        // of four.
        chips.push_back({{"status", c.status},
                         {"desired_position", c.desiredPosition},
                         {"real_position", c.realPosition},
                         {"filter", {c.kp, c.ki, c.kd, c.il}},
                         {"stop_error", c.stopError}});
    }
    const Json status = {
        {"control", card_.controlRegister()},
        {"inputs", inputs},
        {"chips", chips},
        {"axes", {card_.axisPosition(0), card_.axisPosition(1), card_.axisPosition(2),
                  card_.axisPosition(3)}},
        {"spindle_rpm", card_.spindleRpm()},
        {"held", server_ && server_->held()},
        {"fast_channel", server_ && server_->fastChannelOpen()},
        {"interrupt_control", server_ ? server_->interruptControl() : 0u},
    };
    // Positions to the micro-inch, the speed to the thousandth of a revolution a minute.
    return jsonText(status, [](const std::string& key, double v) {
               return key == "axes" ? format("%.6f", v) : format("%.3f", v);
           }) +
           "\n";
}

} // namespace quorlan::cardsim

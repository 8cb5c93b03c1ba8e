#pragma once

// What the shop-monitoring feed tells about the machine: its data items, each with the key the
// shop's agent knows it by (data/mtconnect/Devices.xml declares every one), and their values
// read from the station.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan {

struct Station;

enum class ItemCategory { Event, Sample, Condition };

// One data item as the device file declares it.
struct DataItemSpec {
    std::string_view key;       // the name the feed sends it under
    std::string_view component; // "Device", "Controller", "Path", "X", "Z" or "C"
    std::string_view type;
    std::string_view subType;   // empty: none
    ItemCategory category;
    std::string_view units;     // empty: none
};

// Every item the feed sends, in the order it sends them.
inline constexpr std::array kMtconnectItems{
    DataItemSpec{"avail", "Device", "AVAILABILITY", "", ItemCategory::Event, ""},
    DataItemSpec{"estop", "Controller", "EMERGENCY_STOP", "", ItemCategory::Event, ""},
    DataItemSpec{"mode", "Path", "CONTROLLER_MODE", "", ItemCategory::Event, ""},
    DataItemSpec{"execution", "Path", "EXECUTION", "", ItemCategory::Event, ""},
    DataItemSpec{"program", "Path", "PROGRAM", "", ItemCategory::Event, ""},
    DataItemSpec{"line", "Path", "LINE_NUMBER", "ABSOLUTE", ItemCategory::Event, ""},
    DataItemSpec{"tool", "Path", "TOOL_NUMBER", "", ItemCategory::Event, ""},
    DataItemSpec{"parts", "Path", "PART_COUNT", "", ItemCategory::Event, ""},
    DataItemSpec{"message", "Path", "MESSAGE", "", ItemCategory::Event, ""},
    DataItemSpec{"Xact", "X", "POSITION", "ACTUAL", ItemCategory::Sample, "MILLIMETER"},
    DataItemSpec{"Zact", "Z", "POSITION", "ACTUAL", ItemCategory::Sample, "MILLIMETER"},
    DataItemSpec{"Sact", "C", "ROTARY_VELOCITY", "ACTUAL", ItemCategory::Sample, "REVOLUTION/MINUTE"},
    DataItemSpec{"Scmd", "C", "ROTARY_VELOCITY", "COMMANDED", ItemCategory::Sample, "REVOLUTION/MINUTE"},
    DataItemSpec{"Xfault", "X", "ACTUATOR", "", ItemCategory::Condition, ""},
    DataItemSpec{"Zfault", "Z", "ACTUATOR", "", ItemCategory::Condition, ""},
    DataItemSpec{"Sfault", "C", "ACTUATOR", "", ItemCategory::Condition, ""},
    DataItemSpec{"cardfault", "Controller", "COMMUNICATIONS", "", ItemCategory::Condition, ""},
    DataItemSpec{"shieldfault", "Controller", "SYSTEM", "", ItemCategory::Condition, ""},
};
inline constexpr std::size_t kMtconnectItemCount = kMtconnectItems.size();

constexpr std::size_t itemIndexOf(std::string_view key)
{
    for (std::size_t i = 0; i < kMtconnectItemCount; ++i)
        if (kMtconnectItems[i].key == key)
            return i;
    throw "no such item";
}

// The machine's execution state as the shop's agent names it.
enum class Execution {
    Ready,            // no run, or a program loaded and idle
    Active,           // executing, also with a pause requested
    Interrupted,      // paused by Pause
    ProgramStopped,   // paused by M00, or by a tool change with Pause Mode
    OptionalStop,     // paused by M01
    Wait,             // waiting for the spindle, the index pulse or a chip
    Stopped,          // after Halt or an abort
    ProgramCompleted, // after the end of the program, until the next Start or load
};
std::string_view executionText(Execution e);
Execution executionOf(const Station& st);

// The value of every item, in table order. A condition's value is its level and text as the feed
// sends them ("NORMAL||||", "FAULT||||text"); "UNAVAILABLE" where the station does not know.
using ItemValues = std::array<std::string, kMtconnectItemCount>;

inline constexpr const char* kUnavailable = "UNAVAILABLE";

// Reads the items. It remembers the spindle's last encoder reading between calls, so that the
// actual speed comes from the turns counted since. Reads the card (the control register, the
// chips' positions), so the feed calls it only while someone listens.
class ItemReader {
public:
    ItemValues read(Station& st);

private:
    std::optional<double> turns_; // spindle encoder, revolutions
    double turnsAt_ = 0;          // station clock, s
    std::string rpm_ = kUnavailable;
};

} // namespace quorlan

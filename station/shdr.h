#pragma once

// The shop-monitoring feed's lines, as the shop's agent reads them from the station's port:
// "timestamp|key|value|key|value..." for events and samples, one line per condition
// ("timestamp|key|LEVEL|code|severity|qualifier|text"), newline-ended. Plain text work only:
// the sockets are the window side's.

#include "station/mtconnect_items.h"

#include <chrono>
#include <limits>
#include <string>
#include <string_view>

namespace quorlan {

// A moment as the feed stamps it: UTC, ISO 8601 with milliseconds ("2026-12-13T10:35:01.123Z").
std::string shdrTimestamp(std::chrono::system_clock::time_point t);

// How often samples (positions, spindle speeds) may go out at most: the agent wants the
// machine's state, not its every encoder count.
inline constexpr double kFeedSamplePeriod = 0.1; // s

// The heartbeat a client may send and the answer it gets: the client may drop the station after
// twice that many milliseconds without a line.
inline constexpr std::string_view kHeartbeatAnswer = "* PONG 10000\n";
// The answer to one line a client sent (its line end taken off): the heartbeat's for "* PING",
// nothing for anything else. Nothing a client sends changes the machine.
std::string shdrAnswer(std::string_view line);

// What was sent, and the lines that bring a listener up to date.
class ShdrFeed {
public:
    // Forget what was sent: the next changes() sends every item.
    void reset();
    // The lines for the items whose value differs from the one last sent; samples at most once a
    // kFeedSamplePeriod of `now` (s, the station's clock): a sample held back goes out on a later call.
    std::string changes(const ItemValues& values, double now, const std::string& timestamp);
    // Every item's value as last sent: what a new listener gets first.
    std::string snapshot(const std::string& timestamp) const;

private:
    std::string lines(const ItemValues& values, const std::string& timestamp,
                      const std::array<bool, kMtconnectItemCount>& which) const;

    ItemValues sent_{};
    double samplesAt_ = -std::numeric_limits<double>::infinity();
};

} // namespace quorlan

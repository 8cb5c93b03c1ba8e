/*
 * Builds the text of the shop feed: UTC timestamps, the answer to a client's heartbeat, and the
 * item lines. ShdrFeed keeps two pieces of state: `sent_`, the last value sent for each item, and
 * `samplesAt_`, the station time at which samples last went out. changes() updates both and hands
 * a mask of the items to send to lines(). snapshot() hands lines() an all-true mask over `sent_`.
 * reset() clears both, so the next changes() sends every item that has a non-empty value.
 */
#include "station/shdr.h"

#include <cstdio>
#include <ctime>

namespace quorlan {

std::string shdrTimestamp(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    // One millisecond count gives both the whole seconds and the .000-.999 part, e.g. 1500 ms
    // gives second 1 and ".500".
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // tm counts years from 1900 and months from 0, hence the +1900 and +1 below.
    gmtime_r(&seconds, &utc);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

std::string shdrAnswer(std::string_view line)
{
    // Only trailing spaces and tabs go, so "* PING " still gets the heartbeat answer but " * PING"
    // does not.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line == "* PING" ? std::string(kHeartbeatAnswer) : std::string();
}

void ShdrFeed::reset()
{
    sent_ = {};
    samplesAt_ = -std::numeric_limits<double>::infinity();
}

std::string ShdrFeed::changes(const ItemValues& values, double now, const std::string& timestamp)
{
    // The second test makes samples due again when the clock went back. With samplesAt_ 2.0, a
    // call at now 2.05 holds samples back and a call at 2.25 sends them.
    const bool samplesDue = now - samplesAt_ >= kFeedSamplePeriod || now < samplesAt_;
    std::array<bool, kMtconnectItemCount> which{};
    bool anySample = false;
    for (std::size_t i = 0; i < kMtconnectItemCount; ++i) {
        // `sent_` changes only for items that go out, so a held-back sample still differs on a
        // later call and goes out then.
        if (values[i] == sent_[i])
            continue;
        const bool sample = kMtconnectItems[i].category == ItemCategory::Sample;
        if (sample && !samplesDue)
            continue;
        anySample |= sample;
        which[i] = true;
        sent_[i] = values[i];
    }
    // The period counts from the last sample sent, not from every call.
    if (anySample)
        samplesAt_ = now;
    return lines(values, timestamp, which);
}

std::string ShdrFeed::snapshot(const std::string& timestamp) const
{
    std::array<bool, kMtconnectItemCount> all;
    all.fill(true);
    // Built from `sent_` rather than current values, so a new listener starts from what the others
    // were told.
    return lines(sent_, timestamp, all);
}

std::string ShdrFeed::lines(const ItemValues& values, const std::string& timestamp,
                            const std::array<bool, kMtconnectItemCount>& which) const
{
    std::string plain;
    std::string conditions;
    for (std::size_t i = 0; i < kMtconnectItemCount; ++i) {
        // Empty values are never written, so items never sent, or cleared by reset(), are left
        // out.
        if (!which[i] || values[i].empty())
            continue;
        const std::string pair = "|" + std::string(kMtconnectItems[i].key) + "|" + values[i];
        if (kMtconnectItems[i].category == ItemCategory::Condition)
            conditions += timestamp + pair + "\n";
        else
            plain += pair;
    }
    // E.g. two events and one condition give "T|a|1|b|2\n" followed by "T|c|...\n". Nothing to
    // send gives an empty string.
    return (plain.empty() ? "" : timestamp + plain + "\n") + conditions;
}

} // namespace quorlan

#pragma once

#include "core/card_library.h"

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace quorlan::test {

struct RegisterWrite {
    int reg;
    int value;
};

// A card that records every register write and counts the reads. With an inner card it passes
// everything on (the simulated card); without one it answers reads from `queued` (one value a
// read, per register), then from `fixed` (0 when unset): enough to play a chip that answers
// with one status, or never answers.
class TraceCard final : public CardLibrary {
public:
    explicit TraceCard(CardLibrary* inner = nullptr) : inner_(inner) {}

    bool record = true;                 // keep every write in `writes`
    std::vector<RegisterWrite> writes;
    long reads = 0;                     // counted always
    long writeCount = 0;
    int closes = 0;                     // closePALLIX calls
    std::map<int, int> fixed;
    std::map<int, std::deque<int>> queued;

    void clear()
    {
        writes.clear();
        reads = writeCount = 0;
    }

    int setupPALLIX() override { return inner_ ? inner_->setupPALLIX() : 0; }
    int closePALLIX() override
    {
        ++closes;
        return inner_ ? inner_->closePALLIX() : 0;
    }
    std::string geterrstr() override { return inner_ ? inner_->geterrstr() : std::string(); }
    bool accessFailed() override { return inner_ && inner_->accessFailed(); }
    int inportpci(int reg) override
    {
        ++reads;
        auto q = queued.find(reg);
        if (q != queued.end() && !q->second.empty()) {
            const int v = q->second.front();
            q->second.pop_front();
            return v;
        }
        if (inner_)
            return inner_->inportpci(reg);
        auto f = fixed.find(reg);
        return f == fixed.end() ? 0 : f->second;
    }
    void outportpci(int reg, int value) override
    {
        ++writeCount;
        if (record)
            writes.push_back({reg, value});
        if (inner_)
            inner_->outportpci(reg, value);
    }
    int inportisa(int port) override { return inportpci(port); }
    void outportisa(int port, int value) override { outportpci(port, value); }

private:
    CardLibrary* inner_;
};

// The register writes told as the chips and the control register see them, one line a command:
// "X LTRJ 002A 1549 454107 40640" (trajectory: control word, then the longs), "Z LFIL 000F 125
// 15 600 15" (other data as words), "X STT", "CR 06" (control register). Chips are named by
// their axis letter: X, Y, Z and S (spindle).
inline std::vector<std::string> chipCommands(const std::vector<RegisterWrite>& writes)
{
    static const std::map<int, const char*> names = {
        {0x00, "RESET"}, {0x01, "STT"},  {0x02, "DFH"},  {0x03, "SIP"},  {0x04, "UDF"},
        {0x07, "RDDV"},  {0x08, "RDDP"}, {0x0A, "RDRP"}, {0x1A, "LPES"}, {0x1B, "LPEI"},
        {0x1C, "MSKI"},  {0x1D, "RSTI"}, {0x1E, "LFIL"}, {0x1F, "LTRJ"},
    };
    static const char* chips = "XYZS";
    std::vector<std::string> out;
    int chip = -1;
    int command = -1;
    std::vector<int> data;
    auto flush = [&] {
        if (chip < 0)
            return;
        auto n = names.find(command);
        std::string line = std::string(1, chips[chip]) + " " +
                           (n != names.end() ? n->second : "cmd" + std::to_string(command));
        char buf[32];
        size_t i = 0;
        if ((command == 0x1F || command == 0x1E) && data.size() >= 2) {
            std::snprintf(buf, sizeof buf, " %04X", data[0] << 8 | data[1]);
            line += buf;
            i = 2;
        }
        const size_t width = command == 0x1F ? 4 : 2;
        for (; i + width <= data.size(); i += width) {
            long long v = 0;
            for (size_t k = 0; k < width; ++k)
                v = v << 8 | data[i + k];
            if (width == 4 && v >= 0x80000000LL)
                v -= 0x100000000LL;
            line += " " + std::to_string(v);
        }
        for (; i < data.size(); ++i) // a word or long cut short
            line += " ?" + std::to_string(data[i]);
        out.push_back(line);
        chip = -1;
        data.clear();
    };
    for (const auto& w : writes) {
        if (w.reg < 8 && w.reg % 2 == 0) {
            flush();
            chip = w.reg / 2;
            command = w.value;
        } else if (w.reg < 8) {
            if (chip != w.reg / 2) { // data without its command
                flush();
                chip = w.reg / 2;
                command = -1;
            }
            data.push_back(w.value & 0xFF);
        } else {
            flush();
            char buf[32];
            if (w.reg == 14)
                std::snprintf(buf, sizeof buf, "CR %02X", w.value & 0xFF);
            else
                std::snprintf(buf, sizeof buf, "R%d %02X", w.reg, w.value & 0xFF);
            out.push_back(buf);
        }
    }
    flush();
    return out;
}

} // namespace quorlan::test

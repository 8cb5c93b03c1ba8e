#pragma once

#include "core/card_library.h"

#include <cstdint>
#include <initializer_list>

namespace quorlan::sim {

// The host's side of the chips' byte protocol over a card library, as the station speaks it:
// a busy check before every byte, words high byte first, longs high word first. For tests, tools
// and benchmarks that drive the simulated card without the servo layer.
class ChipHost {
public:
    explicit ChipHost(CardLibrary& lib) : lib_(lib) {}

    int status(int chip) { return lib_.inportpci(2 * chip); }

    // Polls until the busy bit clears; false when it did not within `polls` reads.
    bool waitNotBusy(int chip, long polls = 100000)
    {
        for (long i = 0; i < polls; ++i) {
            if (!(status(chip) & 0x01))
                return true;
        }
        return false;
    }

    void command(int chip, int code)
    {
        waitNotBusy(chip);
        lib_.outportpci(2 * chip, code);
    }

    void byte(int chip, int b)
    {
        waitNotBusy(chip);
        lib_.outportpci(2 * chip + 1, b & 0xFF);
    }

    void word(int chip, int w)
    {
        byte(chip, (w >> 8) & 0xFF);
        byte(chip, w & 0xFF);
    }

    void longWord(int chip, long long v)
    {
        uint32_t u = static_cast<uint32_t>(v);
        word(chip, static_cast<int>(u >> 16));
        word(chip, static_cast<int>(u & 0xFFFF));
    }

    // A command followed by its data words.
    void commandWords(int chip, int code, std::initializer_list<int> words)
    {
        command(chip, code);
        for (int w : words)
            word(chip, w);
    }

    // LTRJ with its control word and the longs it announces (acceleration, velocity, position).
    void loadTrajectory(int chip, int control, std::initializer_list<long long> longs)
    {
        command(chip, 0x1F);
        word(chip, control);
        for (long long v : longs)
            longWord(chip, v);
    }

    int readByte(int chip)
    {
        waitNotBusy(chip);
        return lib_.inportpci(2 * chip + 1);
    }

    long long readLong(int chip, int code)
    {
        command(chip, code);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<uint32_t>(readByte(chip) & 0xFF);
        return static_cast<int32_t>(v);
    }

    int readWord(int chip, int code)
    {
        command(chip, code);
        int hi = readByte(chip);
        return (hi << 8) | readByte(chip);
    }

private:
    CardLibrary& lib_;
};

} // namespace quorlan::sim

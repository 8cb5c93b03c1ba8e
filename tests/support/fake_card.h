/*
 * Stands in for the card-access library in start-up and shutdown tests. Each call is logged as
 * text in `calls`, so tests can check them with count() or countPrefix(). Without an inner
 * library, setupResult decides `open`: PCI reads return `registers` while the card is open and -1
 * otherwise, and ISA reads return 0xFF. With an inner library, the register calls are passed on
 * and its answers returned. closeResult and error let a test script a failed close and its
 * message.
 */
#pragma once

#include "core/card_library.h"

#include <map>
#include <string>
#include <vector>

namespace quorlan::test {

// A card-access library that records every call: for start-up and shutdown paths. With an inner
// library (a simulated card) the register calls reach it; without one, reads answer `registers`.
class FakeCard final : public CardLibrary {
public:
    explicit FakeCard(CardLibrary* inner = nullptr) : inner_(inner) {}

    int setupResult = 0;
    int closeResult = 0;
    std::string error = "Quorlan PALLIX Card 0 not found.";
    std::vector<std::string> calls;
    std::map<int, int> registers; // values read back while open
    bool open = false;

    int setupPALLIX() override
    {
        calls.push_back("setupPALLIX");
        // A failing inner setup returns 1 and leaves `open` unchanged, even though setupResult is
        // 0. The call is logged before this check, so failed opens are counted too.
        if (setupResult == 0 && inner_ && inner_->setupPALLIX() != 0)
            return 1;
        open = setupResult == 0;
        return setupResult;
    }
    int closePALLIX() override
    {
        calls.push_back("closePALLIX");
        if (inner_)
            inner_->closePALLIX();
        // A close always marks the card shut and returns closeResult, whatever the inner close
        // returned.
        open = false;
        return closeResult;
    }
    std::string geterrstr() override
    {
        calls.push_back("geterrstr");
        return error;
    }
    int inportpci(int reg) override
    {
        calls.push_back("inportpci " + std::to_string(reg));
        if (inner_)
            return inner_->inportpci(reg);
        // operator[] inserts 0 for an unset register, so an open card reads 0 there.
        return open ? registers[reg] : -1;
    }
    void outportpci(int reg, int value) override
    {
        calls.push_back("outportpci " + std::to_string(reg) + " " + std::to_string(value));
        if (inner_)
            inner_->outportpci(reg, value);
    }
    int inportisa(int port) override
    {
        calls.push_back("inportisa " + std::to_string(port));
        return inner_ ? inner_->inportisa(port) : 0xFF;
    }
    void outportisa(int port, int value) override
    {
        calls.push_back("outportisa " + std::to_string(port) + " " + std::to_string(value));
        if (inner_)
            inner_->outportisa(port, value);
    }
    int count(const std::string& call) const
    {
        int n = 0;
        // The bool adds as 0 or 1, so only exact matches are counted.
        for (const auto& c : calls)
            n += c == call;
        return n;
    }
    // Calls whose text starts with `prefix`.
    int countPrefix(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

private:
    CardLibrary* inner_;
};

} // namespace quorlan::test

#pragma once

#include "servo/card_library.h"

#include <map>
#include <string>
#include <vector>

namespace quorlan::test {

// A card-access library that records every call: for start-up and shutdown paths.
class FakeCard final : public CardLibrary {
public:
    int setupResult = 0;
    int closeResult = 0;
    std::string error = "Quorlan PALLIX Card 0 not found.";
    std::vector<std::string> calls;
    std::map<int, int> registers; // values read back while open
    bool open = false;

    int setupPALLIX() override
    {
        calls.push_back("setupPALLIX");
        open = setupResult == 0;
        return setupResult;
    }
    int closePALLIX() override
    {
        calls.push_back("closePALLIX");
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
        return open ? registers[reg] : -1;
    }
    void outportpci(int reg, int value) override
    {
        calls.push_back("outportpci " + std::to_string(reg) + " " + std::to_string(value));
    }
    int inportisa(int port) override
    {
        calls.push_back("inportisa " + std::to_string(port));
        return 0xFF;
    }
    void outportisa(int port, int value) override
    {
        calls.push_back("outportisa " + std::to_string(port) + " " + std::to_string(value));
    }
    int count(const std::string& call) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c == call;
        return n;
    }
};

} // namespace quorlan::test

#pragma once

// The station's side of the card-access library bound to the exports of the build linked into
// the test, as the station binds the shipped one: a failed access shows as a changed error text.

#include "cardlib/exports.h"
#include "core/card_library.h"

#include <array>
#include <string>

namespace quorlan::cardtest {

class LinkedExports final : public CardLibrary {
public:
    int setupPALLIX() override
    {
        const int result = ::setupPALLIX();
        baseline_ = text();
        failed_ = false;
        return result;
    }
    int closePALLIX() override { return ::closePALLIX(); }
    std::string geterrstr() override { return text(); }
    int inportpci(int reg) override
    {
        const int value = ::inportpci(reg);
        note();
        return value;
    }
    void outportpci(int reg, int value) override
    {
        ::outportpci(reg, value);
        note();
    }
    int inportisa(int port) override { return ::inportisa(port); }
    void outportisa(int port, int value) override { ::outportisa(port, value); }
    bool accessFailed() override { return failed_; }

private:
    static std::string text()
    {
        std::array<char, 256> buffer{};
        ::geterrstr(buffer.data());
        buffer.back() = '\0';
        return buffer.data();
    }
    void note() { failed_ = failed_ || text() != baseline_; }

    std::string baseline_;
    bool failed_ = false;
};

} // namespace quorlan::cardtest

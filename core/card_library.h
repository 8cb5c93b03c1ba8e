#pragma once

#include <string>

namespace quorlan {

// The seven exports of the card-access library that the station calls. The station binds the
// shipped library (DlCardLibrary); tests and tools bind a simulated card in process.
class CardLibrary {
public:
    virtual ~CardLibrary() = default;
    virtual int setupPALLIX() = 0;          // 0: card open; non-zero: failed, see geterrstr
    virtual int closePALLIX() = 0;          // 0: closed; non-zero: failed or never opened
    virtual std::string geterrstr() = 0;    // the last error text, up to its first NUL
    virtual int inportpci(int reg) = 0;     // 0..255, or -1 with no card open
    virtual void outportpci(int reg, int value) = 0;
    virtual int inportisa(int port) = 0;
    virtual void outportisa(int port, int value) = 0;
    // True once a register access of the open card failed (a read then answers 0xFF, a write is
    // lost); geterrstr tells why. Stays true until the card is opened again.
    virtual bool accessFailed() { return false; }
};

// No card: reads answer -1, writes go nowhere. For stations that must never reach one (a
// pre-flight pass, the settings code under test).
class NoCard final : public CardLibrary {
public:
    int setupPALLIX() override { return 1; }
    int closePALLIX() override { return 1; }
    std::string geterrstr() override { return {}; }
    int inportpci(int) override { return -1; }
    void outportpci(int, int) override {}
    int inportisa(int) override { return -1; }
    void outportisa(int, int) override {}
};

} // namespace quorlan

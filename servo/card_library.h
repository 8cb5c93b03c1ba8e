#pragma once

#include <memory>
#include <string>

namespace quorlan {

class Clock;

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
};

// The shipped library, loaded by file name from the program folder on first use. When it cannot
// be loaded the station still runs: setupPALLIX fails with the loader's reason, reads answer -1
// and writes do nothing, as with no card open.
std::unique_ptr<CardLibrary> loadCardLibrary(const std::string& path);

// The library's file name in the program folder.
inline constexpr const char* kCardLibraryFile = "libquorlanpnp.so";

} // namespace quorlan

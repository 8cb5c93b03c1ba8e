/*
 * Wraps a card-access library that is loaded at run time with dlopen and implements CardLibrary on
 * top of it. Each call first goes through bind(), which loads the library and resolves all seven
 * exports. After that the call forwards to the matching export. If binding fails, setup and close
 * return 1, reads return -1 and writes do nothing. The PCI calls also compare the library's error
 * text with the text saved at setup, and the result is reported through accessFailed().
 */
#include "servo/card_binding.h"

#include <dlfcn.h>

#include <array>
#include <cstring>

namespace quorlan {

namespace {

class DlCardLibrary final : public CardLibrary {
public:
    explicit DlCardLibrary(std::string path) : path_(std::move(path)) {}
    ~DlCardLibrary() override
    {
        if (handle_)
            dlclose(handle_);
    }

    int setupPALLIX() override
    {
        if (!bind())
            return 1;
        const int result = setup_();
        // open_ is set only on success, and failed_ is cleared so a new open starts clean. The
        // error text saved here is the baseline that noteFailure compares against.
        open_ = result == 0;
        failed_ = false;
        errstr_(lastError_.data());
        return result;
    }
    int closePALLIX() override
    {
        open_ = false;
        return bind() ? close_() : 1;
    }
    std::string geterrstr() override
    {
        if (!bind())
            return loadError_;
        std::array<char, 256> buf{};
        errstr_(buf.data());
        // Makes sure the string ends even if the library fills all 256 bytes.
        buf.back() = '\0';
        return std::string(buf.data());
    }
    int inportpci(int reg) override
    {
        if (!bind())
            return -1;
        // The cast to short sign-extends a 16-bit result. For example, 0xFFFF becomes -1, while
        // 0..255 pass through unchanged.
        const int value = static_cast<short>(inpci_(reg));
        noteFailure();
        return value;
    }
    void outportpci(int reg, int value) override
    {
        if (bind()) {
            outpci_(reg, value);
            noteFailure();
        }
    }
    bool accessFailed() override { return failed_; }
    // ISA accesses never call noteFailure, so they do not change accessFailed().
    int inportisa(int port) override { return bind() ? static_cast<short>(inisa_(port)) : -1; }
    void outportisa(int port, int value) override
    {
        if (bind())
            outisa_(port, value);
    }

private:
    using IntFn = int (*)();
    using ErrFn = void (*)(char*);
    using InFn = int (*)(int);
    using OutFn = void (*)(int, int);

    // The library tells a failed access only in its error text, which a success leaves as it was:
    // a text that changed since the open says an access failed.
    void noteFailure()
    {
        if (failed_ || !open_)
            return;
        std::array<char, 256> now{};
        errstr_(now.data());
        // Only the first 255 bytes are compared, matching the last byte that geterrstr forces to
        // NUL.
        if (std::memcmp(now.data(), lastError_.data(), now.size() - 1) != 0)
            failed_ = true;
    }

    template <class F> bool resolve(F& fn, const char* name)
    {
        fn = reinterpret_cast<F>(dlsym(handle_, name));
        if (!fn)
            loadError_ = std::string(path_) + ": no export " + name;
        return fn != nullptr;
    }

    // Bound once, on the first call, as the station has always done.
    bool bind()
    {
        // Only the first call tries to load. Later calls return that result, so a failed load
        // stays failed for the life of this object.
        if (tried_)
            return ok_;
        tried_ = true;
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* e = dlerror();
            loadError_ = e ? e : ("cannot load " + path_);
            return false;
        }
        // The && chain stops at the first missing export, so loadError_ names that export and ok_
        // stays false.
        ok_ = resolve(setup_, "setupPALLIX") && resolve(close_, "closePALLIX") &&
              resolve(errstr_, "geterrstr") && resolve(inpci_, "inportpci") &&
              resolve(outpci_, "outportpci") && resolve(inisa_, "inportisa") &&
              resolve(outisa_, "outportisa");
        return ok_;
    }

    std::string path_;
    void* handle_ = nullptr;
    bool tried_ = false;
    bool ok_ = false;
    std::string loadError_;
    std::array<char, 256> lastError_{}; // the error text as the open left it
    bool open_ = false;
    bool failed_ = false;
    IntFn setup_ = nullptr;
    IntFn close_ = nullptr;
    ErrFn errstr_ = nullptr;
    InFn inpci_ = nullptr;
    OutFn outpci_ = nullptr;
    InFn inisa_ = nullptr;
    OutFn outisa_ = nullptr;
};

} // namespace

std::unique_ptr<CardLibrary> loadCardLibrary(const std::string& path)
{
    return std::make_unique<DlCardLibrary>(path);
}

} // namespace quorlan

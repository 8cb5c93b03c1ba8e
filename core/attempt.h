#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorlan {

// Why an operation failed, in words the operator reads ("it cannot be read (Permission
// denied)"); the caller puts them in its message.
struct Failed {
    std::string why;
};

// The result of an operation that can fail for a reason the operator must read: success carries
// nothing (or the value read), a failure its reason. Operations with no reason to give answer a
// [[nodiscard]] bool instead.
template <class T = void> class [[nodiscard]] Attempt {
public:
    Attempt(T value) : v_(std::move(value)) {}
    Attempt(Failed failed) : v_(std::move(failed)) {}
    bool ok() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return ok(); }
    T& operator*() { return std::get<T>(v_); }
    const T& operator*() const { return std::get<T>(v_); }
    T* operator->() { return &std::get<T>(v_); }
    const T* operator->() const { return &std::get<T>(v_); }
    const std::string& why() const { return std::get<Failed>(v_).why; }

private:
    std::variant<T, Failed> v_;
};

template <> class [[nodiscard]] Attempt<void> {
public:
    Attempt() = default;
    Attempt(Failed failed) : why_(std::move(failed.why)) {}
    bool ok() const { return !why_; }
    explicit operator bool() const { return ok(); }
    const std::string& why() const { return *why_; }

private:
    std::optional<std::string> why_;
};

} // namespace quorlan

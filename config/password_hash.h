#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan {

// SHA-256 of a byte string.
std::array<std::uint8_t, 32> sha256(std::string_view data);
// PBKDF2 with HMAC-SHA-256: `length` bytes of key from a password and a salt.
std::vector<std::uint8_t> pbkdf2Sha256(std::string_view password, std::string_view salt,
                                       unsigned iterations, std::size_t length);

// The hashed form of a PASSWORD value: "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>", the
// key being 32 bytes derived from the word as the password check compares it (outer blanks
// removed, upper case).
inline constexpr std::string_view kPasswordHashPrefix = "pbkdf2-sha256$";
inline constexpr unsigned kPasswordHashIterations = 100000;

// A word as the password check compares it: outer blanks and tabs removed, upper case.
std::string normalizedPassword(std::string_view word);

// True when a PASSWORD value is in the hashed form (it may still be malformed).
bool isPasswordHash(std::string_view setting);
// The hashed form of `word` with the given salt bytes.
std::string passwordHash(std::string_view word, std::string_view salt,
                         unsigned iterations = kPasswordHashIterations);
// True when `word` gives the key of a well-formed hashed value; a malformed one matches nothing.
bool passwordHashMatches(std::string_view setting, std::string_view word);

} // namespace quorlan

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan {

// PBKDF2 with HMAC-SHA-256 (libcrypto's): `length` bytes of key from a password and a salt;
// empty when libcrypto fails.
std::vector<std::uint8_t> pbkdf2Sha256(std::string_view password, std::string_view salt,
                                       unsigned iterations, std::size_t length);

// The hashed form of a PASSWORD value: "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>", the
// key being 32 bytes derived from the word as the password check compares it (outer blanks
// removed, upper case).
inline constexpr std::string_view kPasswordHashPrefix = "pbkdf2-sha256$";
// New hashes take 600,000 rounds; lines made with fewer (100,000 before) still work. A line
// asking for more than the cap is refused: it would hold the station for minutes.
inline constexpr unsigned kPasswordHashIterations = 600000;
inline constexpr unsigned long kPasswordHashMaxIterations = 10000000;

// Overwrites a secret's bytes before it is let go.
void wipe(std::string& secret);

// A word as the password check compares it: outer blanks and tabs removed, upper case.
std::string normalizedPassword(std::string_view word);

// True when a PASSWORD value is in the hashed form (it may still be malformed).
bool isPasswordHash(std::string_view setting);
// The hashed form of `word` with the given salt bytes.
std::string passwordHash(std::string_view word, std::string_view salt,
                         unsigned iterations = kPasswordHashIterations);
// True when a hashed value is well formed but asks for more rounds than the cap.
bool passwordHashTooCostly(std::string_view setting);
// True when `word` gives the key of a well-formed hashed value; a malformed one, or one above
// the cap, matches nothing.
bool passwordHashMatches(std::string_view setting, std::string_view word);

} // namespace quorlan

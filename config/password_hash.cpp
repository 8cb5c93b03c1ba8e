/*
 * Builds and checks salted PBKDF2-SHA256 password lines made of the prefix, the iteration count,
 * '$', the hex salt, '$' and the hex 32-byte key. Words are trimmed of blanks and upper-cased
 * before hashing, as for plain comparison. parseHash splits and validates a stored line, and
 * matching derives a key from the typed word with the stored salt and rounds, then compares in
 * constant time. Secrets and keys are cleansed after use.
 */
#include "config/password_hash.h"

#include "core/text.h"

#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace quorlan {

namespace {

// Each byte becomes two lower-case digits, high nibble first: 0x3A becomes "3a".
std::string hex(const std::uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Either case is accepted, and "4F" gives 79. Empty or odd-length input fails. out is cleared
// first, so after a bad digit it holds only the bytes before it.
bool unhex(std::string_view s, std::string& out)
{
    if (s.empty() || s.size() % 2)
        return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// The iterations, salt and key of a well-formed hashed value.
struct StoredHash {
    unsigned long iterations = 0;
    std::string salt;
    std::string key;
};

std::optional<StoredHash> parseHash(std::string_view setting)
{
    // The value as written, without its outer blanks: prefix, iterations, salt, key.
    const auto first = setting.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    // The trim cannot hit npos here, because a non-blank character was found above.
    setting = setting.substr(first, setting.find_last_not_of(" \t") - first + 1);
    // The prefix is compared without regard to case.
    if (toUpper(setting.substr(0, kPasswordHashPrefix.size())) != toUpper(kPasswordHashPrefix))
        return std::nullopt;
    setting.remove_prefix(kPasswordHashPrefix.size());
    const auto d1 = setting.find('$');
    const auto d2 = d1 == std::string_view::npos ? d1 : setting.find('$', d1 + 1);
    // Exactly two '$' must follow the prefix. Zero, one, or three or more are rejected.
    if (d2 == std::string_view::npos || setting.find('$', d2 + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view count = setting.substr(0, d1);
    // Only 1 to 12 decimal digits are accepted, so stoul sees no sign, blank or empty text.
    if (count.empty() || count.size() > 12 ||
        count.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    StoredHash h;
    h.iterations = std::stoul(std::string(count));
    // A zero count, bad or empty hex in the salt or key, or a key that is not 32 bytes makes the
    // line malformed.
    if (h.iterations == 0 || !unhex(setting.substr(d1 + 1, d2 - d1 - 1), h.salt) ||
        !unhex(setting.substr(d2 + 1), h.key) || h.key.size() != 32)
        return std::nullopt;
    return h;
}

} // namespace

void wipe(std::string& secret)
{
    // The bytes are zeroed by a call that is not optimized away, then the string is emptied.
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

std::vector<std::uint8_t> pbkdf2Sha256(std::string_view password, std::string_view salt,
                                       unsigned iterations, std::size_t length)
{
    // A failed derivation returns an empty vector, which passwordHashMatches rejects through its
    // size check.
    std::vector<std::uint8_t> out(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), static_cast<int>(iterations),
                          EVP_sha256(), static_cast<int>(length), out.data()) != 1)
        out.clear();
    return out;
}

std::string normalizedPassword(std::string_view word)
{
    // An empty or blank-only word becomes empty.
    const auto first = word.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = word.find_last_not_of(" \t");
    return toUpper(word.substr(first, last - first + 1));
}

bool isPasswordHash(std::string_view setting)
{
    // Normalizing first means leading blanks and letter case cannot hide the prefix.
    return normalizedPassword(setting).starts_with(toUpper(kPasswordHashPrefix));
}

std::string passwordHash(std::string_view word, std::string_view salt, unsigned iterations)
{
    std::string normal = normalizedPassword(word);
    // The 32-byte length matches what parseHash requires of a stored key.
    auto key = pbkdf2Sha256(normal, salt, iterations, 32);
    wipe(normal);
    std::string line = std::string(kPasswordHashPrefix) + std::to_string(iterations) + "$" +
                       hex(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()) +
                       "$" + hex(key.data(), key.size());
    OPENSSL_cleanse(key.data(), key.size());
    return line;
}

bool passwordHashTooCostly(std::string_view setting)
{
    const auto h = parseHash(setting);
    // A malformed line is not too costly; it simply never matches.
    return h && h->iterations > kPasswordHashMaxIterations;
}

bool passwordHashMatches(std::string_view setting, std::string_view word)
{
    const auto h = parseHash(setting);
    // The cap is enforced here as well, so a derivation never runs past it, whatever the caller
    // checked. This also keeps the cast to unsigned below in range.
    if (!h || h->iterations > kPasswordHashMaxIterations)
        return false;
    std::string normal = normalizedPassword(word);
    auto derived = pbkdf2Sha256(normal, h->salt, static_cast<unsigned>(h->iterations), 32);
    wipe(normal);
    // CRYPTO_memcmp takes the same time whichever byte differs first.
    const bool match = derived.size() == 32 && CRYPTO_memcmp(derived.data(), h->key.data(), 32) == 0;
    OPENSSL_cleanse(derived.data(), derived.size());
    return match;
}

} // namespace quorlan

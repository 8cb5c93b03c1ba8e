#include "config/password_hash.h"

#include "core/text.h"

#include <cstring>

namespace quorlan {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

class Sha256 {
public:
    void add(std::string_view data)
    {
        for (char c : data) {
            block_[fill_++] = static_cast<std::uint8_t>(c);
            if (fill_ == 64) {
                compress();
                fill_ = 0;
            }
        }
        length_ += data.size();
    }

    std::array<std::uint8_t, 32> finish()
    {
        const std::uint64_t bits = length_ * 8;
        const char one = static_cast<char>(0x80);
        add(std::string_view(&one, 1));
        const char zero = 0;
        while (fill_ != 56)
            add(std::string_view(&zero, 1));
        for (int i = 7; i >= 0; --i) {
            const char b = static_cast<char>((bits >> (8 * i)) & 0xFF);
            add(std::string_view(&b, 1));
        }
        std::array<std::uint8_t, 32> out{};
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                out[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
        return out;
    }

private:
    void compress()
    {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(block_[4 * i]) << 24) | (std::uint32_t(block_[4 * i + 1]) << 16) |
                   (std::uint32_t(block_[4 * i + 2]) << 8) | std::uint32_t(block_[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                      h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
            const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e, h_[5] += f, h_[6] += g,
            h_[7] += h;
    }

    std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint8_t block_[64] = {};
    std::size_t fill_ = 0;
    std::uint64_t length_ = 0;
};

std::string_view bytes(const std::array<std::uint8_t, 32>& a)
{
    return {reinterpret_cast<const char*>(a.data()), a.size()};
}

// HMAC-SHA-256 with the key's padded blocks prepared once, as PBKDF2 calls it many times.
class Hmac {
public:
    explicit Hmac(std::string_view key)
    {
        std::string k(key);
        if (k.size() > 64)
            k = std::string(bytes(sha256(k)));
        k.resize(64, '\0');
        std::string ipad(64, '\0'), opad(64, '\0');
        for (int i = 0; i < 64; ++i) {
            ipad[i] = static_cast<char>(k[i] ^ 0x36);
            opad[i] = static_cast<char>(k[i] ^ 0x5c);
        }
        inner_.add(ipad);
        outer_.add(opad);
    }
    std::array<std::uint8_t, 32> operator()(std::string_view message) const
    {
        Sha256 in = inner_;
        in.add(message);
        const auto inner = in.finish();
        Sha256 out = outer_;
        out.add(bytes(inner));
        return out.finish();
    }

private:
    Sha256 inner_, outer_;
};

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

} // namespace

std::array<std::uint8_t, 32> sha256(std::string_view data)
{
    Sha256 h;
    h.add(data);
    return h.finish();
}

std::vector<std::uint8_t> pbkdf2Sha256(std::string_view password, std::string_view salt,
                                       unsigned iterations, std::size_t length)
{
    const Hmac prf(password);
    std::vector<std::uint8_t> out;
    for (std::uint32_t block = 1; out.size() < length; ++block) {
        std::string first(salt);
        for (int i = 3; i >= 0; --i)
            first += static_cast<char>((block >> (8 * i)) & 0xFF);
        auto u = prf(first);
        auto t = u;
        for (unsigned i = 1; i < iterations; ++i) {
            u = prf(bytes(u));
            for (std::size_t j = 0; j < t.size(); ++j)
                t[j] ^= u[j];
        }
        for (std::size_t j = 0; j < t.size() && out.size() < length; ++j)
            out.push_back(t[j]);
    }
    return out;
}

std::string normalizedPassword(std::string_view word)
{
    const auto first = word.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = word.find_last_not_of(" \t");
    return toUpper(word.substr(first, last - first + 1));
}

bool isPasswordHash(std::string_view setting)
{
    return normalizedPassword(setting).starts_with(toUpper(kPasswordHashPrefix));
}

std::string passwordHash(std::string_view word, std::string_view salt, unsigned iterations)
{
    const auto key = pbkdf2Sha256(normalizedPassword(word), salt, iterations, 32);
    return std::string(kPasswordHashPrefix) + std::to_string(iterations) + "$" +
           hex(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()) + "$" +
           hex(key.data(), key.size());
}

bool passwordHashMatches(std::string_view setting, std::string_view word)
{
    // The value as written, without its outer blanks: prefix, iterations, salt, key.
    const auto first = setting.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    setting = setting.substr(first, setting.find_last_not_of(" \t") - first + 1);
    if (toUpper(setting.substr(0, kPasswordHashPrefix.size())) != toUpper(kPasswordHashPrefix))
        return false;
    setting.remove_prefix(kPasswordHashPrefix.size());
    const auto d1 = setting.find('$');
    const auto d2 = d1 == std::string_view::npos ? d1 : setting.find('$', d1 + 1);
    if (d2 == std::string_view::npos || setting.find('$', d2 + 1) != std::string_view::npos)
        return false;
    const std::string_view count = setting.substr(0, d1);
    if (count.empty() || count.size() > 9 ||
        count.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const unsigned iterations = static_cast<unsigned>(std::stoul(std::string(count)));
    std::string salt, key;
    if (iterations == 0 || !unhex(setting.substr(d1 + 1, d2 - d1 - 1), salt) ||
        !unhex(setting.substr(d2 + 1), key) || key.size() != 32)
        return false;
    const auto derived = pbkdf2Sha256(normalizedPassword(word), salt, iterations, 32);
    // Every byte is compared, wherever the first difference lies.
    unsigned diff = 0;
    for (std::size_t i = 0; i < 32; ++i)
        diff |= static_cast<unsigned>(derived[i] ^ static_cast<std::uint8_t>(key[i]));
    return diff == 0;
}

} // namespace quorlan

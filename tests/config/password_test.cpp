/*
 * Tests the operator password: how a typed word is compared with the PASSWORD setting, whether
 * plain or stored as a PBKDF2-SHA256 line, and how checkPassword asks through a ScriptedOperator
 * and records a refusal in st.run.passwordRefused. Stored keys are checked against libcrypto's
 * PKCS5_PBKDF2_HMAC, so the station's hash and the library must agree on the normalised word
 * (trimmed and upper-cased), the salt bytes and the round count. A line whose round count is above
 * the cap is refused before the operator is asked.
 */
#include "config/password.h"
#include "config/password_hash.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "tests/support/fake_card.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace quorlan {
namespace {

TEST(Password, MatchIgnoresOuterBlanksAndLetterCaseOnly)
{
    // Each row holds the PASSWORD setting, what the operator typed, and whether the two must
    // match.
    struct Case {
        const char* setting;
        const char* typed;
        bool match;
    };
    // Blanks are trimmed from both sides of both strings, so " Lathe " matches "lathe", and
    // "lathe\t" shows that a tab counts as an outer blank. An inner blank is kept, so "la the"
    // fails. Two empty strings match.
    const Case cases[] = {
        {"lathe", "LATHE", true},    {" Lathe ", "lathe", true}, {"lathe", "lath", false},
        {"lathe", "lathes", false},  {"la the", "lathe", false}, {"lathe", "", false},
        {"lathe", "lathe\t", true},  {"", "", true},
    };
    for (const Case& c : cases) {
        // Labels a failing row with its setting and typed word, since the loop would otherwise
        // report only the line.
        SCOPED_TRACE(std::string(c.setting) + " / " + c.typed);
        EXPECT_EQ(passwordMatches(c.setting, c.typed), c.match);
    }
}

TEST(Password, OnlyOkWithTheRightWordIsAccepted)
{
    SimClock clock;
    ScriptedOperator ui;
    test::FakeCard card;
    Station st(clock, ui, card, ".");

    // With no password set, checkPassword succeeds without calling the operator, which
    // passwordAsked staying 0 proves.
    EXPECT_TRUE(checkPassword(st)); // no PASSWORD: nothing asked
    EXPECT_EQ(ui.passwordAsked, 0);

    st.settings.password = "Lathe";
    // The scripted answers are used one per checkPassword call, in order. std::nullopt is the
    // operator dismissing the prompt.
    ui.passwords = {std::string("lathe"), std::string("wrong"), std::nullopt};
    EXPECT_TRUE(checkPassword(st));
    EXPECT_FALSE(st.run.passwordRefused);
    // A wrong word sets passwordRefused. A dismissed prompt gives the same result, and the flag
    // stays set.
    EXPECT_FALSE(checkPassword(st));
    EXPECT_TRUE(st.run.passwordRefused);
    EXPECT_FALSE(checkPassword(st)); // Cancel, Esc or the close box
    EXPECT_TRUE(st.run.passwordRefused);
    EXPECT_EQ(ui.passwordAsked, 3);
    // A refusal only sets the flag; it does not request an operation stop.
    EXPECT_FALSE(operationStop(st).requested()); // what a refusal stops is the caller's to say
}

// Writes lower-case hex, two digits per byte, so 0x0a becomes "0a". buf holds the two digits plus
// snprintf's terminator.
std::string hex(const std::uint8_t* p, size_t n)
{
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

// The key of a stored line, worked out by libcrypto directly.
std::string opensslKey(const std::string& word, const std::string& salt, int iterations)
{
    // 32 bytes is the SHA-256 output size. PKCS5_PBKDF2_HMAC returns 1 on success, so a library
    // failure shows as a test failure rather than as an unset key.
    unsigned char key[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(word.data(), static_cast<int>(word.size()),
                                reinterpret_cast<const unsigned char*>(salt.data()),
                                static_cast<int>(salt.size()), iterations, EVP_sha256(), 32, key),
              1);
    return hex(key, 32);
}

TEST(PasswordHash, KeysAreLibcryptosAndLinesOfTheEarlierCountStillWork)
{
    // The arguments are word, salt, rounds and key length. A 64-byte key spans two SHA-256 output
    // blocks, so the expected value also covers the second derived block.
    auto k = pbkdf2Sha256("passwd", "salt", 1, 64);
    EXPECT_EQ(hex(k.data(), k.size()),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    // Lines the hand-written hash made (10 and 100,000 rounds) are accepted as they are.
    EXPECT_EQ(passwordHash(" lathe ", std::string("\x00\x11\x22\x33", 4), 10),
              "pbkdf2-sha256$10$00112233$"
              "ae72b1c6a1b10078deb88bbd2696b8231aafa271e6fd3d814e0c9ea6e4db3bf5");
    // A stored line is scheme$rounds$salt$key, with the salt written as the hex of its bytes
    // (00112233 above). This line has 100000 rounds and must match "lathe" but not "lathes".
    const std::string earlier = "pbkdf2-sha256$100000$ae9c83c665f16c53b13abe1cd3dd12ce$"
                                "9ee5e1a9f295b96626847cfe397c3441c96ecf4a2a4d02a22eb3a0ac36393b21";
    EXPECT_TRUE(passwordMatches(earlier, "lathe"));
    EXPECT_FALSE(passwordMatches(earlier, "lathes"));
    std::string salt;
    // Builds the raw salt bytes from the listed values, so the key can be recomputed through
    // libcrypto alone.
    for (unsigned char c : {0xae, 0x9c, 0x83, 0xc6, 0x65, 0xf1, 0x6c, 0x53, 0xb1, 0x3a, 0xbe, 0x1c,
                            0xd3, 0xdd, 0x12, 0xce})
        salt += static_cast<char>(c);
    // The key field is everything after the last '$'. It equals libcrypto's key for "LATHE", which
    // shows that matching upper-cases the typed word.
    EXPECT_EQ(earlier.substr(earlier.rfind('$') + 1), opensslKey("LATHE", salt, 100000));

    // A new line takes the new count; its key is libcrypto's for the normalised word.
    const std::string line = passwordHash(" Chuck ", "pepper");
    // Without a rounds argument, passwordHash uses 600000 rounds and writes the salt's bytes as
    // hex.
    EXPECT_EQ(line.substr(0, line.rfind('$')), "pbkdf2-sha256$600000$706570706572");
    EXPECT_EQ(line.substr(line.rfind('$') + 1), opensslKey("CHUCK", "pepper", 600000));
    EXPECT_TRUE(passwordMatches(line, "chuck"));
}

// A line asking for more rounds than the cap would hold the window for minutes: it is refused at
// once, with a message, and matches nothing.
TEST(PasswordHash, AHugeCountIsRefusedWithAMessage)
{
    // Strips the prefix that passwordHash writes for salt "s" at one round, leaving only the hex
    // key. The huge line then differs from a valid one only in its count.
    const std::string key = passwordHash("lathe", "s", 1).substr(std::string("pbkdf2-sha256$1$73$").size());
    const std::string huge = "pbkdf2-sha256$4000000000$73$" + key;
    // The cap is 10000000: that count itself is accepted, while 4000000000 is refused, and a
    // refused line matches nothing even with the right word.
    EXPECT_TRUE(passwordHashTooCostly(huge));
    EXPECT_FALSE(passwordHashTooCostly("pbkdf2-sha256$10000000$73$" + key));
    EXPECT_FALSE(passwordMatches(huge, "lathe"));

    SimClock clock;
    ScriptedOperator ui;
    test::FakeCard card;
    Station st(clock, ui, card, ".");
    st.settings.password = huge;
    ui.passwords = {std::string("lathe")};
    // checkPassword fails at once and shows one message naming the cap. The scripted answer stays
    // unused.
    EXPECT_FALSE(checkPassword(st));
    EXPECT_TRUE(st.run.passwordRefused);
    ASSERT_EQ(ui.messageTexts().size(), 1u);
    EXPECT_NE(ui.messageTexts()[0].find("more than 10000000 rounds"), std::string::npos);
    EXPECT_EQ(ui.passwords.size(), 1u); // the operator was not asked
}

TEST(PasswordHash, HashedSettingAcceptsTheWordAsThePlainOneWould)
{
    // 50 rounds keeps the table quick while exercising the same hashed path as a real setting.
    const std::string good = passwordHash("Lathe", "pepper-salt", 50);
    struct Case {
        std::string setting;
        const char* typed;
        bool match;
    };
    // The scheme name is matched without regard to case ("pbkdf2-sha256" is 13 characters,
    // replaced in upper case). A line with a short key, zero rounds, a non-hex salt, too few
    // fields or too many fields matches nothing.
    const Case cases[] = {
        {good, "lathe", true},
        {"  " + good + " ", " LATHE ", true},
        {good, "lath", false},
        {good, "", false},
        {good, good.c_str(), false}, // the stored line is not itself a password
        {"PBKDF2-SHA256" + good.substr(13), "lathe", true},
        {good.substr(0, good.size() - 2), "lathe", false},             // key cut short
        {"pbkdf2-sha256$0$00$" + std::string(64, '0'), "lathe", false}, // no iterations
        {"pbkdf2-sha256$50$zz$" + good.substr(good.rfind('$') + 1), "lathe", false},
        {"pbkdf2-sha256$", "", false},
        {"pbkdf2-sha256$50$00$00$00", "lathe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passwordMatches(c.setting, c.typed), c.match) << c.setting << " / " << c.typed;

    SimClock clock;
    ScriptedOperator ui;
    test::FakeCard card;
    Station st(clock, ui, card, ".");
    st.settings.password = good;
    // checkPassword behaves with a hashed setting as with a plain one: the right word passes and a
    // wrong one sets the refusal.
    ui.passwords = {std::string("lathe"), std::string("wrong")};
    EXPECT_TRUE(checkPassword(st));
    EXPECT_FALSE(checkPassword(st));
    EXPECT_TRUE(st.run.passwordRefused);
}

} // namespace
} // namespace quorlan

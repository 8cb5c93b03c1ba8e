#include "config/password.h"
#include "config/password_hash.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "tests/support/fake_card.h"

#include <gtest/gtest.h>

namespace quorlan {
namespace {

TEST(Password, MatchIgnoresOuterBlanksAndLetterCaseOnly)
{
    struct Case {
        const char* setting;
        const char* typed;
        bool match;
    };
    const Case cases[] = {
        {"lathe", "LATHE", true},    {" Lathe ", "lathe", true}, {"lathe", "lath", false},
        {"lathe", "lathes", false},  {"la the", "lathe", false}, {"lathe", "", false},
        {"lathe", "lathe\t", true},  {"", "", true},
    };
    for (const Case& c : cases) {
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

    EXPECT_TRUE(checkPassword(st)); // no PASSWORD: nothing asked
    EXPECT_EQ(ui.passwordAsked, 0);

    st.settings.password = "Lathe";
    ui.passwords = {std::string("lathe"), std::string("wrong"), std::nullopt};
    EXPECT_TRUE(checkPassword(st));
    EXPECT_FALSE(st.run.passwordRefused);
    EXPECT_FALSE(checkPassword(st));
    EXPECT_TRUE(st.run.passwordRefused);
    EXPECT_FALSE(checkPassword(st)); // Cancel, Esc or the close box
    EXPECT_TRUE(st.run.passwordRefused);
    EXPECT_EQ(ui.passwordAsked, 3);
    EXPECT_FALSE(st.run.stopRequested); // what a refusal stops is the caller's to say
}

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

TEST(PasswordHash, KnownDigestsAndKeys)
{
    EXPECT_EQ(hex(sha256("abc").data(), 32),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256(std::string(1000, 'a')).data(), 32),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
    auto k = pbkdf2Sha256("passwd", "salt", 1, 64);
    EXPECT_EQ(hex(k.data(), k.size()),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    k = pbkdf2Sha256(std::string(100, 'K'), "salt", 2, 32); // a key longer than a block
    EXPECT_EQ(hex(k.data(), k.size()),
              "31458ae88962aa730cec160a7fd8ff1f7cb2f6b7fa73f7dfbbea009831ba9fdd");
    EXPECT_EQ(passwordHash(" lathe ", std::string("\x00\x11\x22\x33", 4), 10),
              "pbkdf2-sha256$10$00112233$"
              "ae72b1c6a1b10078deb88bbd2696b8231aafa271e6fd3d814e0c9ea6e4db3bf5");
}

TEST(PasswordHash, HashedSettingAcceptsTheWordAsThePlainOneWould)
{
    const std::string good = passwordHash("Lathe", "pepper-salt", 50);
    struct Case {
        std::string setting;
        const char* typed;
        bool match;
    };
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
    ui.passwords = {std::string("lathe"), std::string("wrong")};
    EXPECT_TRUE(checkPassword(st));
    EXPECT_FALSE(checkPassword(st));
    EXPECT_TRUE(st.run.passwordRefused);
}

} // namespace
} // namespace quorlan

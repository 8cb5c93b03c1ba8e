#include "config/password.h"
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

} // namespace
} // namespace quorlan

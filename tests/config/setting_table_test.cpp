// The settings table walked: every key once, every setup row and every factory line one of its
// keys, and the shipped layout file saying what the table says.
#include "config/setting_table.h"
#include "config/settings.h"
#include "config/setup_form.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "core/text.h"
#include "tests/support/fake_card.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

using namespace quorlan;
using namespace quorlan::test;

namespace {

const SettingSpec* specOf(std::string_view key)
{
    for (const auto& s : kSettingTable)
        if (toLower(s.key) == toLower(key))
            return &s;
    return nullptr;
}

std::string keyOfLine(const std::string& line) { return line.substr(0, line.find('=')); }

TEST(SettingTable, EveryKeyOnceAndEachRowWhole)
{
    std::set<std::string> seen;
    for (const SettingSpec& s : kSettingTable) {
        SCOPED_TRACE(std::string(s.key));
        // The lookup ignores letter case, so two keys differing in case would be one.
        EXPECT_TRUE(seen.insert(toLower(s.key)).second) << "twice";
        EXPECT_FALSE(s.help.empty());
        EXPECT_EQ(s.key.find('='), std::string_view::npos);
        // A key that is read has a field to go to; one that does nothing says so to the operator.
        EXPECT_EQ(s.loads != kNeverRead, s.apply != nullptr);
        if (!s.hasEffect) {
            EXPECT_NE(s.help.find("no effect"), std::string_view::npos);
        }
        // The machine file is read at start-up; its keys have no setup row, the defaults file's
        // all have one.
        if (s.file == SettingFile::Machine) {
            EXPECT_TRUE(s.loads & kAtStartup);
            EXPECT_EQ(s.tab, SetupTab::None);
        } else {
            EXPECT_NE(s.tab, SetupTab::None);
        }
        // An optional key has no factory value to write.
        if (!isRequired(s)) {
            EXPECT_TRUE(s.factory.empty());
        }
    }
}

TEST(SettingTable, EverySetupRowNamesAKeyAndTheLayoutAgrees)
{
    const SetupForm form = newSetupForm();
    for (int r = 0; r < kSetupRowCount; ++r) {
        const SetupRow& row = form.rows[static_cast<size_t>(r)];
        const SettingSpec* s = specOf(row.label);
        ASSERT_NE(s, nullptr) << row.label;
        EXPECT_EQ(s, &setupRowSpec(r));
        EXPECT_EQ(s->file == SettingFile::Defaults, row.defaultsOnly) << row.label;
    }

    // The shipped layout file: one group per row, in row order, with the table's help line,
    // its "!" on the defaults-only keys and the characters of the row's kind.
    const auto layout = *readLines(std::filesystem::path(QUORLAN_DATA_DIR) / kSetupLayoutFile);
    ASSERT_EQ(layout.size(), 3u * kSetupRowCount);
    for (int r = 0; r < kSetupRowCount; ++r) {
        const auto g = static_cast<size_t>(3 * r);
        const SettingSpec& s = setupRowSpec(r);
        SCOPED_TRACE(layout[g]);
        EXPECT_EQ(layout[g], s.key);
        const bool bang = !layout[g + 1].empty() && layout[g + 1][0] == '!';
        EXPECT_EQ(bang, s.file == SettingFile::Defaults);
        EXPECT_EQ(layout[g + 1].substr(bang ? 1 : 0), s.help);
        if (setupRowKind(r) == RowKind::Number) {
            EXPECT_EQ(layout[g + 2], "0123456789.-");
        } else if (setupRowKind(r) == RowKind::Flag) {
            EXPECT_EQ(layout[g + 2], "YN");
        }
    }
}

TEST(SettingTable, EveryFactoryLineIsARequiredKeyOfItsFile)
{
    TempDir dir;
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, dir.path()};
    ASSERT_TRUE(writeDefaultMachineFile(st));
    ASSERT_TRUE(writeDefaultDefaultsFile(st, "0"));
    const std::pair<const char*, SettingsFileKind> files[] = {{kMachineFile, SettingsFileKind::Machine},
                                                              {kDefaultsFile, SettingsFileKind::Defaults}};
    for (const auto& [name, kind] : files) {
        SCOPED_TRACE(name);
        const auto lines = *readLines(dir / name);
        std::set<std::string> keys;
        for (const auto& line : lines) {
            const SettingSpec* s = specOf(keyOfLine(line));
            ASSERT_NE(s, nullptr) << line;
            EXPECT_TRUE(inFile(*s, kind)) << line;
            EXPECT_TRUE(isRequired(*s)) << line;
            keys.insert(std::string(s->key));
        }
        // ... and every required key of the file is written.
        for (const auto& s : kSettingTable) {
            if (inFile(s, kind) && isRequired(s)) {
                EXPECT_TRUE(keys.count(std::string(s.key))) << s.key;
            }
        }
        EXPECT_EQ(keys.size(), lines.size());
    }
}

} // namespace

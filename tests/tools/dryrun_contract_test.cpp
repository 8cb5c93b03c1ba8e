// The dry run's output is the interpreter's contract: for every program below, with the factory
// settings and with the sample's, the motion lines and the read-through's lines (text and JSON)
// and the summary must be byte for byte those of the committed files, the run time within 0.1%,
// and the exit status the same. A change that alters what a program does on purpose regenerates
// the files in a commit of its own:
//   QUORLAN_WRITE_DRYRUN_CONTRACT=1 build-dev/tests/tools/test_tools --gtest_filter='*DryRunContract*'
#include "nc/block_check.h"
#include "tools/dryrun/dryrun.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = QUORLAN_SOURCE_DIR;
const fs::path kSample = kSource / "tests/nc/sample";
const fs::path kExpected = kSource / "tests/tools/dryrun_contract/expected";

struct Program {
    std::string group; // where it comes from
    fs::path path;
};

std::vector<Program> programs()
{
    std::vector<Program> list{{"sample", kSample / "SHAFT.NC"}};
    const std::pair<const char*, fs::path> folders[] = {
        {"seed", kSource / "fuzz/corpus/nc_program"},
        {"regression", kSource / "fuzz/regressions/nc_program"},
        {"contract", kSource / "tests/tools/dryrun_contract/programs"},
    };
    for (const auto& [group, folder] : folders) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file())
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files)
            list.push_back({group, f});
    }
    return list;
}

// The run time's value and the text around it.
struct Split {
    std::string rest;
    double runTime = -1;
};

Split withoutRunTime(const std::string& out, const std::string& key, const std::string& until)
{
    const size_t at = out.rfind(key);
    if (at == std::string::npos)
        return {out, -1};
    const size_t from = at + key.size();
    const size_t end = out.find(until, from);
    return {out.substr(0, from) + out.substr(end), std::stod(out.substr(from, end - from))};
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

void compare(const fs::path& expectedFile, const std::string& got, const std::string& key,
             const std::string& until)
{
    ASSERT_TRUE(fs::is_regular_file(expectedFile)) << expectedFile;
    const Split want = withoutRunTime(readText(expectedFile), key, until);
    const Split have = withoutRunTime(got, key, until);
    EXPECT_EQ(have.rest, want.rest) << expectedFile;
    EXPECT_GE(want.runTime, 0) << expectedFile;
    EXPECT_NEAR(have.runTime, want.runTime, 0.001 * want.runTime) << expectedFile;
}

struct Case {
    Program program;
    bool factory; // the factory settings, else the sample's
    std::string name() const
    {
        return program.group + "-" + program.path.filename().string() +
               (factory ? ".factory" : ".sample");
    }
};

std::vector<Case> cases()
{
    std::vector<Case> list;
    for (const Program& p : programs())
        for (const bool factory : {true, false})
            list.push_back({p, factory});
    return list;
}

class DryRunContract : public ::testing::TestWithParam<Case> {};

TEST_P(DryRunContract, MakesItsCommittedOutput)
{
    const Case& c = GetParam();
    const std::string name = c.name();
    DryRunOptions options;
    options.program = c.program.path;
    if (!c.factory)
        options.settingsFolder = kSample;
    DryRunResult result = dryRun(options);
    // The kinds only the read-through lists came after these files; the rest must not change.
    std::erase_if(result.preflight, readThroughOnly);
    const std::string text = dryRunText(result);
    const std::string json = dryRunJson(result);
    const std::string status = std::to_string(dryRunExitStatus(result)) + "\n";
    if (std::getenv("QUORLAN_WRITE_DRYRUN_CONTRACT") != nullptr) {
        fs::create_directories(kExpected);
        writeText(kExpected / (name + ".txt"), text);
        writeText(kExpected / (name + ".jsonl"), json);
        writeText(kExpected / (name + ".exit"), status);
        return;
    }
    compare(kExpected / (name + ".txt"), text, "simulated run time: ", " s\n");
    compare(kExpected / (name + ".jsonl"), json, "\"run_time_s\": ", ",");
    EXPECT_EQ(status, readText(kExpected / (name + ".exit")));
}

INSTANTIATE_TEST_SUITE_P(Programs, DryRunContract, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.name();
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

} // namespace

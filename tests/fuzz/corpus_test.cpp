// The fuzz targets' committed inputs, run by the normal build: the seeds each target starts from
// and every input that once found a fault (fuzz/regressions/). An input that crashes, trips a
// sanitizer or fails a target's own check ends this test the same way.
#include "fuzz/targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;
const fs::path kFuzz = QUORLAN_FUZZ_DIR;

using Entry = int (*)(const uint8_t*, size_t);

struct Target {
    const char* name; // its folder under fuzz/corpus and fuzz/regressions
    Entry entry;
};

std::vector<fs::path> inputsOf(const char* name)
{
    std::vector<fs::path> files;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = kFuzz / kind / name;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryCommittedInputRunsClean)
{
    const auto files = inputsOf(GetParam().name);
    EXPECT_FALSE(files.empty()) << "no seeds for " << GetParam().name;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(GetParam().entry(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(Target{"nc_program", quorlan::fuzz::ncProgram},
                                           Target{"settings_files", quorlan::fuzz::settingsFiles},
                                           Target{"card_daemon", quorlan::fuzz::cardDaemon}),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// Settings files' bytes through the start-up read and the run-settings loads.
//
// The input holds up to three files separated by NUL bytes: the machine file, the defaults file
// and the program's settings file; a file the input does not reach is missing. Besides crashes,
// the target checks what the station promises of its settings files: after a read every file it
// read holds every key, and reading again changes no file (a completed file is complete).
#include "config/settings.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "fuzz/scratch.h"
#include "fuzz/targets.h"
#include "servo/chip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace quorlan::fuzz {

namespace {

std::map<std::string, std::string> filesOf(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::FILE* f = std::fopen(e.path().c_str(), "rb");
        std::string text;
        if (f) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                text.append(buf, n);
            std::fclose(f);
        }
        files[e.path().filename().string()] = text;
    }
    return files;
}

template <size_t N>
void requireAllKeys(const std::filesystem::path& file, const std::array<FactoryLine, N>& table)
{
    const auto lines = readLines(file);
    if (!lines) {
        std::fprintf(stderr, "%s is missing after the read\n", file.c_str());
        std::abort();
    }
    for (const FactoryLine& f : table) {
        if (!findSetting(*lines, f.key)) {
            std::fprintf(stderr, "%s lacks %.*s after the read\n", file.c_str(),
                         static_cast<int>(f.key.size()), f.key.data());
            std::abort();
        }
    }
}

void readAll(Station& st)
{
    readStartupConfiguration(st);
    loadProgramSettings(st, LoadMode::Full);
    loadProgramSettings(st, LoadMode::AfterRun);
    loadProgramSettings(st, LoadMode::Paused);
    for (const AxisSettings& axis : st.axes)
        parseGains(axis.gains);
}

} // namespace

int settingsFiles(const uint8_t* data, size_t size)
{
    static const Scratch folder("quorlan-fuzz-settings");
    static const Scratch searchRoot("quorlan-fuzz-firstrun"); // nothing for a first run to find
    const std::filesystem::path dir = folder.path();
    for (const auto& e : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(e.path());

    const char* names[] = {kMachineFile, kDefaultsFile, "P.CFG"};
    size_t at = 0;
    for (const char* name : names) {
        if (at > size)
            break;
        const void* nul = size > at ? std::memchr(data + at, 0, size - at) : nullptr;
        const size_t stop = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
        writeBytes(dir / name, data + at, stop - at);
        at = stop + 1;
    }

    SimClock clock;
    ScriptedOperator ui;
    NoCard card;
    Station st(clock, ui, card, dir);
    st.firstRunSearchRoot = searchRoot.path();
    st.settings.programBasePath = (dir / "P").string();
    st.settings.programName = "P.NC";
    readAll(st);
    requireAllKeys(dir / kMachineFile, kMachineFactory);
    requireAllKeys(dir / kDefaultsFile, kDefaultsFactory);
    requireAllKeys(dir / "P.CFG", kDefaultsFactory);

    const auto once = filesOf(dir);
    readAll(st);
    if (filesOf(dir) != once) {
        std::fprintf(stderr, "reading the completed files again changed them\n");
        std::abort();
    }
    return 0;
}

} // namespace quorlan::fuzz

// The one way a file is replaced or appended to: a link planted at the temporary name or at the
// file's own name is never written through, permissions and owner are kept, failures change
// nothing.
#include "core/file_write.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

// The reason a write failed, empty when it did not.
std::string whyOf(const Attempt<>& a) { return a ? std::string() : a.why(); }

// Sets the process's mask for one scope.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

TEST(ReplaceFile, KeepsPermissionsAndOwnerAndGivesNewFilesTheirMode)
{
    TempDir dir;
    const fs::path p = dir / "default.cfg";
    writeText(p, "old");
    ::chmod(p.c_str(), 0640);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(p.c_str(), 4321, 4322), 0);
    }
    EXPECT_EQ(whyOf(replaceFile(p, "new\r\n", kSettingsFileMode)), "");
    EXPECT_EQ(readText(p), "new\r\n");
    EXPECT_EQ(modeOf(p), 0640u);
    if (root) {
        struct stat s {};
        ::stat(p.c_str(), &s);
        EXPECT_EQ(s.st_uid, 4321u);
        EXPECT_EQ(s.st_gid, 4322u);
    }

    Umask mask(077);
    EXPECT_EQ(whyOf(replaceFile(dir / "new.cfg", "x", kSettingsFileMode)), "");
    EXPECT_EQ(modeOf(dir / "new.cfg"), 0660u) << "the mode asked for, whatever the mask";
    EXPECT_EQ(whyOf(replaceFile(dir / "masked.cfg", "x")), "");
    EXPECT_EQ(modeOf(dir / "masked.cfg"), 0600u);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"default.cfg", "masked.cfg", "new.cfg"}));
}

TEST(ReplaceFile, NeverWritesThroughAPlantedLink)
{
    TempDir dir;
    const fs::path victim = dir / "victim";
    writeText(victim, "precious");
    ::chmod(victim.c_str(), 0600);
    const fs::path p = dir / "default.cfg";
    writeText(p, "old");
    ::chmod(p.c_str(), 0604);

    // The name a writer of old would have used for its temporary file.
    fs::create_symlink(victim, dir / ("default.cfg.tmp" + std::to_string(::getpid())));
    EXPECT_EQ(whyOf(replaceFile(p, "settings", kSettingsFileMode)), "");
    EXPECT_EQ(readText(p), "settings");
    EXPECT_EQ(modeOf(p), 0604u);

    // A link at the file's own name is replaced by the file; its target keeps its bytes and mode.
    const fs::path jog = dir / "jog.pos";
    fs::create_symlink(victim, jog);
    EXPECT_EQ(whyOf(replaceFile(jog, "1.5", kSettingsFileMode)), "");
    EXPECT_FALSE(fs::is_symlink(jog));
    EXPECT_EQ(readText(jog), "1.5");
    EXPECT_EQ(modeOf(jog), 0660u);
    EXPECT_EQ(readText(victim), "precious");
    EXPECT_EQ(modeOf(victim), 0600u);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"default.cfg", "default.cfg.tmp" + std::to_string(::getpid()),
                                        "jog.pos", "victim"}));
}

TEST(ReplaceFile, FailuresChangeNothingAndSayWhy)
{
    TempDir dir;
    fs::create_directory(dir / "FOLDER");
    EXPECT_EQ(whyOf(replaceFile(dir / "FOLDER", "x")), "Is a directory");
    EXPECT_EQ(whyOf(replaceFile(dir / "missing" / "f", "x")), "No such file or directory");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(whyOf(replaceFile(dir / "fifo", "x")), "Invalid argument");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"FOLDER", "fifo"}));
}

TEST(AppendToFile, AppendsMakesNewFilesWithTheirModeAndRefusesLinksAndFifos)
{
    TempDir dir;
    const fs::path rec = dir / "SERIAL1.TXT";
    {
        Umask mask(077);
        EXPECT_EQ(whyOf(appendToFile(rec, "one\r\n", kSettingsFileMode)), "");
    }
    EXPECT_EQ(modeOf(rec), 0660u);
    EXPECT_EQ(whyOf(appendToFile(rec, "two\r\n", kSettingsFileMode)), "");
    EXPECT_EQ(readText(rec), "one\r\ntwo\r\n");

    const fs::path victim = dir / "victim";
    writeText(victim, "precious");
    fs::create_symlink(victim, dir / "SERIAL2.TXT");
    EXPECT_NE(whyOf(appendToFile(dir / "SERIAL2.TXT", "x")), "");
    fs::create_symlink(dir / "nowhere", dir / "SERIAL3.TXT");
    EXPECT_NE(whyOf(appendToFile(dir / "SERIAL3.TXT", "x")), "");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(readText(victim), "precious");

    ASSERT_EQ(::mkfifo((dir / "SERIAL4.TXT").c_str(), 0600), 0);
    EXPECT_NE(whyOf(appendToFile(dir / "SERIAL4.TXT", "x")), ""); // fails at once, no reader waited for
}

} // namespace

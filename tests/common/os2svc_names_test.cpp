// Names: old-style names to host paths under the data and run directories,
// missing directories made on create, and the run directory refused unless
// it is the user's alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/os2svc.h"
#include "support/agent_process.h"

namespace {

// Only a name starting with a backslash, after an optional drive letter, is mapped. The drive is
// dropped, letters are lowered and backslashes turned, so C:\TOOLS\Backup.EXE becomes
// /tools/backup.exe under the data directory. A first component of exactly PIPE or SEM, in either
// case, selects the run directory, so PIPES stays with the data. A component that is exactly ".."
// yields the empty string, while "a..b" passes.
TEST(Names, OldStyleNamesMapUnderDataAndRunDirectories) {
    agent_home home;
    home_env env(home);
    std::string data = home.data_dir(), run = home.run_dir() + "/skedo";
    struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"\\SKEDO\\SKEDO.DB", data + "/skedo/skedo.db"},
        {"C:\\TOOLS\\Backup.EXE", data + "/tools/backup.exe"},
        {"d:\\x", data + "/x"},
        {"\\PIPE\\SKEDO", run + "/pipe/skedo"},
        {"\\Sem\\SKBAEVNT", run + "/sem/skbaevnt"},
        {"\\PIPES\\X", data + "/pipes/x"},
        {"relative/Name.DB", "relative/Name.DB"},
        {"/abs/Path", "/abs/Path"},
        {"C:relative", "C:relative"},
        {"", ""},
        {"\\SKEDO\\..\\..\\etc", ""},  // refused
        {"\\..", ""},
        {"\\a..b\\c", data + "/a..b/c"},
    };
    for (const auto& c : cases) EXPECT_EQ(svc_host_path(c.name), c.expected) << c.name;
}

TEST(Names, DefaultsWhenTheVariablesAreUnsetOrRelative) {
    agent_home home;
    home_env env(home);
    // A relative XDG_DATA_HOME counts as unset, so the data path falls back to .local/share under
    // HOME.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    // Copied into a string because the later setenv may invalidate the pointer getenv returned.
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.root.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(svc_host_path("\\SKEDO\\SKEDO.LOG"), home.root + "/.local/share/skedo/skedo.log");
    // The effective user id keeps the fallback directories of different users apart: user 1000
    // gets /tmp/skedo-1000.
    EXPECT_EQ(svc_host_path("\\PIPE\\SKEDO"), "/tmp/skedo-" + std::to_string(geteuid()) + "/pipe/skedo");
    setenv("HOME", old_home.c_str(), 1);
}

TEST(Names, CreatingUnderAnOldStyleNameMakesPrivateDirectories) {
    agent_home home;
    home_env env(home);
    int handle = -1;
    ASSERT_EQ(
        dos_open("\\NEW\\DEEPER\\FILE.TXT", &handle, OPEN_EXISTING_OPEN | OPEN_NEW_CREATE, OPEN_ACCESS_WRITE),
        0);
    dos_close(handle);
    struct stat status;
    ASSERT_EQ(stat((home.data_dir() + "/new/deeper").c_str(), &status), 0);
    // The mask drops the file type bits, leaving an exact comparison of the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((home.data_dir() + "/new/deeper/file.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A host path gets no directories made for it.
    EXPECT_EQ(dos_open((home.root + "/none/x").c_str(), &handle, OPEN_NEW_CREATE, OPEN_ACCESS_WRITE), ENOENT);
}

// Each way the run directory can fail to be ours alone; nothing may be made there.
TEST(Names, RunDirectoryThatIsNotTheUsersAloneIsRefused) {
    struct {
        const char* name;
        void (*prepare)(const std::string& run);
        bool needs_root;
    } cases[] = {
        {"others may enter", [](const std::string& run) { mkdir(run.c_str(), 0711); }, false},
        {"group may enter", [](const std::string& run) { mkdir(run.c_str(), 0750); }, false},
        {"a symbolic link",
         [](const std::string& run) {
             // The link's target is a private directory of the same user, so the link itself is
             // the only ground for refusal.
             mkdir((run + "-real").c_str(), 0700);
             symlink((run + "-real").c_str(), run.c_str());
         },
         false},
        {"a plain file", [](const std::string& run) { close(creat(run.c_str(), 0600)); }, false},
        {"another user's",
         [](const std::string& run) {
             mkdir(run.c_str(), 0700);
             // The mode stays 0700, so only the owner is wrong. Giving a directory away takes
             // privilege, hence needs_root.
             chown(run.c_str(), 65534, 65534);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passes over this row only; GTEST_SKIP would return and mark the whole test skipped.
        if (c.needs_root && geteuid() != 0) continue;
        agent_home home;
        home_env env(home);
        std::string run = home.run_dir() + "/skedo";
        // Must come before the first service call, which would otherwise create the directory
        // itself with mode 0700.
        c.prepare(run);
        int pipe = -1;
        sem_handle sem = 0;
        EXPECT_EQ(dos_make_nmpipe("\\PIPE\\T", &pipe), SVC_UNSAFE_DIR);
        EXPECT_EQ(dos_create_sem(0, &sem, "\\SEM\\T"), SVC_UNSAFE_DIR);
        int client = -1;
        // The client side must check the directory too, and report it rather than a missing pipe.
        EXPECT_EQ(dos_open("\\PIPE\\T", &client, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE), SVC_UNSAFE_DIR);
        struct stat status;
        EXPECT_NE(lstat((run + "/pipe").c_str(), &status), 0);
        // Looks at the link's target directly. In the other rows no "-real" directory exists, so
        // this holds trivially.
        EXPECT_NE(lstat((run + "-real/pipe").c_str(), &status), 0);
    }
}

TEST(Names, RunDirectoryIsCreatedPrivate) {
    agent_home home;
    home_env env(home);
    int pipe = -1;
    // Making the pipe is the first use of the run directory here, so both levels checked below
    // come from this call.
    ASSERT_EQ(dos_make_nmpipe("\\PIPE\\T", &pipe), 0);
    struct stat status;
    ASSERT_EQ(stat((home.run_dir() + "/skedo").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((home.run_dir() + "/skedo/pipe").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    dos_close(pipe);
}

}  // namespace

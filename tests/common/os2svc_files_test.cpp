// Files and handles: the open flags, close-on-exec, duplication, seeking,
// writes that never raise SIGPIPE, and the safe replacement of a file under
// every injected failure.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>

#include "common/os2svc.h"
#include "support/agent_process.h"

namespace {

// Meaningful only for an open descriptor: on a closed one F_GETFD gives -1, whose bits include
// FD_CLOEXEC, and the answer is true.
bool close_on_exec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(Files, OpenFlagsDecideBetweenOpeningReplacingAndCreating) {
    agent_home home;
    std::string present = home.root + "/present", absent = home.root + "/absent";
    struct {
        const char* name;
        bool exists;
        int flags;
        int expected_rc;
        // Null skips the content check, as in the row that ends in ENOENT.
        const char* expected_text;  // the file afterwards
    } cases[] = {
        {"open existing", true, OPEN_EXISTING_OPEN, 0, "old"},
        {"open missing", false, OPEN_EXISTING_OPEN, ENOENT, nullptr},
        {"open or create, existing: never truncated", true, OPEN_EXISTING_OPEN | OPEN_NEW_CREATE, 0, "old"},
        {"open or create, missing", false, OPEN_EXISTING_OPEN | OPEN_NEW_CREATE, 0, ""},
        {"replace existing", true, OPEN_EXISTING_REPLACE, 0, ""},
        {"create only, existing", true, OPEN_NEW_CREATE, EEXIST, "old"},
        {"nothing asked", true, 0, EINVAL, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.exists ? present : absent;
        // The rows share two paths, so what an earlier row left is removed first: the replace row,
        // for one, leaves "present" empty. Unlinking a missing file merely fails, and that result
        // is ignored.
        unlink(path.c_str());
        if (c.exists) write_text_file(path, "old");
        int handle = -1;
        EXPECT_EQ(dos_open(path.c_str(), &handle, c.flags, OPEN_ACCESS_WRITE), c.expected_rc);
        if (c.expected_rc == 0) {
            EXPECT_TRUE(close_on_exec(handle));
            dos_close(handle);
        }
        if (c.expected_text) {
            EXPECT_EQ(read_text_file(path), c.expected_text);
        }
    }
}

TEST(Files, WriteSeekReadAndDuplicate) {
    agent_home home;
    std::string path = home.root + "/f";
    int handle = -1;
    // OPEN_NEW_CREATE alone gives EEXIST on an existing file, so nothing named "f" may be there
    // yet.
    ASSERT_EQ(dos_open(path.c_str(), &handle, OPEN_NEW_CREATE, OPEN_ACCESS_READWRITE | OPEN_WRITE_THROUGH),
              0);
    std::size_t n = 0;
    ASSERT_EQ(dos_write(handle, "hello", 5, &n), 0);
    EXPECT_EQ(n, 5u);
    long long position = -1;
    // Method 2 counts from the end: offset 0 after the five bytes of "hello" gives position 5,
    // which also shows that the write moved the end.
    ASSERT_EQ(dos_chg_file_ptr(handle, 0, 2, &position), 0);
    EXPECT_EQ(position, 5);
    // Method 0 counts from the start, so offset 1 is the 'e', and the one-byte write turns "hello"
    // into "hEllo" without cutting the rest.
    ASSERT_EQ(dos_chg_file_ptr(handle, 1, 0, &position), 0);
    ASSERT_EQ(dos_write(handle, "E", 1, &n), 0);  // where the pointer was put
    EXPECT_EQ(dos_flush(handle), 0);
    EXPECT_EQ(read_text_file(path), "hEllo");

    // A target of -1 leaves the choice of number to the call; another value, such as 77 below, is
    // the number the copy must get.
    int copy = -1;
    ASSERT_EQ(dos_dup_handle(handle, &copy), 0);
    EXPECT_NE(copy, handle);
    EXPECT_TRUE(close_on_exec(copy));
    int high = 77;
    ASSERT_EQ(dos_dup_handle(handle, &high), 0);
    EXPECT_TRUE(close_on_exec(77));
    // Onto a standard number the copy is inherited: that is how the log
    // becomes a started program's output.
    int saved = -1;
    // Keeps the test program's own standard input, so that it can be put back once number 0 has
    // been checked.
    ASSERT_EQ(dos_dup_handle(0, &saved), 0);
    int zero = 0;
    ASSERT_EQ(dos_dup_handle(handle, &zero), 0);
    EXPECT_FALSE(close_on_exec(0));
    ASSERT_EQ(dos_dup_handle(saved, &zero), 0);
    // Number 0 is left out because it is the restored standard input. The original handle is
    // closed here too, so the two calls after the loop must get EBADF; nothing may open a
    // descriptor in between, or the number could be in use again.
    for (int fd : {copy, high, saved, handle}) EXPECT_EQ(dos_close(fd), 0);
    EXPECT_EQ(dos_close(handle), EBADF);
    EXPECT_EQ(dos_write(handle, "x", 1, &n), EBADF);
}

TEST(Files, WriteToAVanishedReaderFailsWithoutSignal) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    close(pair[1]);
    // Starts at a value the call can't produce for one byte, so the 0 below shows that the count
    // is stored on failure too.
    std::size_t n = 99;
    EXPECT_EQ(dos_write(pair[0], "x", 1, &n), EPIPE);  // the test process is still alive
    EXPECT_EQ(n, 0u);
    close(pair[0]);
}

TEST(Files, StreamsByNameAreCloseOnExecAndCreateDirectories) {
    agent_home home;
    home_env env(home);
    std::FILE* out = svc_fopen("\\SUB\\S.TXT", "w");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(close_on_exec(fileno(out)));
    std::fputs("line\n", out);
    std::fclose(out);
    // Other case than at the writing, same file: the name is matched without regard to case.
    std::FILE* in = svc_fopen("\\sub\\s.txt", "r");
    ASSERT_NE(in, nullptr);
    char line[16] = {};
    EXPECT_NE(std::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "line\n");
    std::fclose(in);
    // Cleared so that the ENOENT below can come only from this open.
    errno = 0;
    EXPECT_EQ(svc_fopen("\\SUB\\MISSING", "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// Names with a leading dot, "." and ".." among them, are not counted. The directory must exist,
// since the stream is read without a test for null.
int entries_in(const std::string& dir) {
    int count = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++count;
    closedir(d);
    return count;
}

TEST(Files, ReplaceWritesTheNewFileAndKeepsItsPermissions) {
    agent_home home;
    home_env env(home);
    std::string path = home.data_dir() + "/skedo/skedo.db";
    ASSERT_EQ(svc_replace_file("\\SKEDO\\SKEDO.DB", "first", 5), 0);  // directory made
    EXPECT_EQ(read_text_file(path), "first");
    // The replacement arrives by rename as a new file with a mode of its own, so 0640 survives
    // only if it is carried over from the old one.
    chmod(path.c_str(), 0640);
    ASSERT_EQ(svc_replace_file(path.c_str(), "second", 6), 0);
    EXPECT_EQ(read_text_file(path), "second");
    struct stat status;
    stat(path.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(entries_in(home.data_dir() + "/skedo"), 1);  // no temporary left
    // Unlike the backslash name above, this path doesn't get its missing directories made.
    EXPECT_EQ(svc_replace_file((home.root + "/no/such/dir").c_str(), "x", 1), ENOENT);
}

// Whichever step fails, the old file stays whole and no temporary is left.
TEST(Files, ReplaceThatFailsAtAnyStepLeavesTheOldFile) {
    agent_home home;
    std::string path = home.root + "/db";
    write_text_file(path, "old contents");
    // Compared with a count taken beforehand, so the test doesn't depend on what else the home
    // directory holds.
    const int files = entries_in(home.root);
    struct {
        svc_call call;
        int error;
    } cases[] = {{SVC_OPEN, EMFILE}, {SVC_WRITE, ENOSPC}, {SVC_FLUSH, EIO}, {SVC_RENAME, EXDEV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The count must grow by exactly one: the failing step was reached, and it was not tried
        // again.
        long before = svc_call_count(c.call);
        svc_fail_nth(c.call, 1, c.error);
        EXPECT_EQ(svc_replace_file(path.c_str(), "new", 3), c.error);
        EXPECT_EQ(svc_call_count(c.call), before + 1);
        EXPECT_EQ(read_text_file(path), "old contents");
        EXPECT_EQ(entries_in(home.root), files);
    }
    ASSERT_EQ(svc_replace_file(path.c_str(), "new", 3), 0);  // each failure was once only
    EXPECT_EQ(read_text_file(path), "new");
}

// A replacement in parts: the parts in order once committed; abandoned, or
// after a failed part, the old file as it was and no temporary left.
TEST(Files, ReplaceInPartsCommitsThemAllOrNothing) {
    agent_home home;
    std::string path = home.root + "/db";
    write_text_file(path, "old contents");
    const int files = entries_in(home.root);
    {
        // Leaving the block without a commit destroys the object, and that alone must discard the
        // temporary.
        svc_replacement abandoned;  // as a write that raises leaves it
        ASSERT_EQ(svc_replace_begin(path.c_str(), &abandoned), 0);
        EXPECT_EQ(svc_replace_write(&abandoned, "new", 3), 0);
    }
    EXPECT_EQ(read_text_file(path), "old contents");
    EXPECT_EQ(entries_in(home.root), files);

    svc_replacement failed;
    ASSERT_EQ(svc_replace_begin(path.c_str(), &failed), 0);
    EXPECT_EQ(svc_replace_write(&failed, "one ", 4), 0);
    // The injected failure strikes once, so the ENOSPC for "three" and for the commit is the
    // remembered first error, not a new one. "failed" is still in scope at the directory count, so
    // the temporary is gone before its destructor runs.
    svc_fail_nth(SVC_WRITE, 1, ENOSPC);
    EXPECT_EQ(svc_replace_write(&failed, "two ", 4), ENOSPC);
    EXPECT_EQ(svc_replace_write(&failed, "three", 5), ENOSPC);
    EXPECT_EQ(svc_replace_commit(&failed), ENOSPC);
    EXPECT_EQ(read_text_file(path), "old contents");
    EXPECT_EQ(entries_in(home.root), files);

    // Parts of some megabytes over an old file of some megabytes.
    const std::string part(3 << 20, 'x');
    // The first round replaces the short old text, the second the 3145736 bytes (8 + 3 * 1048576)
    // that the first one wrote.
    for (int round = 0; round < 2; ++round) {
        svc_replacement whole;
        ASSERT_EQ(svc_replace_begin(path.c_str(), &whole), 0);
        for (const char* piece : {"one ", "two "}) EXPECT_EQ(svc_replace_write(&whole, piece, 4), 0);
        EXPECT_EQ(svc_replace_write(&whole, part.data(), part.size()), 0);
        EXPECT_EQ(svc_replace_commit(&whole), 0);
        // A plain truth check keeps megabytes of text out of a failure report.
        EXPECT_TRUE(read_text_file(path) == "one two " + part);
        EXPECT_EQ(entries_in(home.root), files);
    }
}

TEST(Files, InjectedFailuresOfWriteFlushAndOpen) {
    agent_home home;
    std::string path = home.root + "/f";
    // The failure comes before the file is made: otherwise the second open, also create-only,
    // would get EEXIST.
    svc_fail_nth(SVC_OPEN, 1, EACCES);
    int handle = -1;
    EXPECT_EQ(dos_open(path.c_str(), &handle, OPEN_NEW_CREATE, OPEN_ACCESS_WRITE), EACCES);
    ASSERT_EQ(dos_open(path.c_str(), &handle, OPEN_NEW_CREATE, OPEN_ACCESS_WRITE), 0);
    // Counted from here, so "a" goes through and "b" fails.
    svc_fail_nth(SVC_WRITE, 2, ENOSPC);
    std::size_t n;
    EXPECT_EQ(dos_write(handle, "a", 1, &n), 0);
    EXPECT_EQ(dos_write(handle, "b", 1, &n), ENOSPC);
    EXPECT_EQ(n, 0u);
    svc_fail_nth(SVC_FLUSH, 1, EIO);
    EXPECT_EQ(dos_flush(handle), EIO);
    EXPECT_EQ(dos_flush(handle), 0);
    dos_close(handle);
    EXPECT_EQ(read_text_file(path), "a");
    // The text of the last failure outlives the successful flush and close that followed it.
    EXPECT_NE(std::string(svc_last_failure()).find("fsync"), std::string::npos);
}

}  // namespace

// The agent's log on real files in a temporary directory: line format and
// appending, nested holds, the standard handles while held, the fallback to
// standard error, and two threads logging at once.
#include "agent/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "common/os2svc.h"
#include "common/timeconv.h"
#include "support/temp_file_name.h"
#include "support/tz_pin.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

struct file_id {
    dev_t device;
    ino_t inode;
    bool operator==(const file_id&) const = default;
};

std::ostream& operator<<(std::ostream& out, const file_id& id) {
    return out << "device " << id.device << " inode " << id.inode;
}

file_id id_of_handle(int handle) {
    struct stat st {};
    if (fstat(handle, &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

file_id id_of_path(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// Sends standard error to a file for as long as it lives.
class stderr_capture {
  public:
    explicit stderr_capture(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~stderr_capture() { finish(); }
    std::string finish() {
        if (saved_ != -1) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        return read_file(path_);
    }

  private:
    std::string path_;
    int saved_ = -1;
};

// A temporary home for the log, with TZ pinned; log_name is put back after.
class LogTest : public testing::Test {
  protected:
    tz_pin zone_{"UTC0"};
    temp_file_name log_{log_name, "skedo.log"};
    const std::string& dir_ = log_.directory;
    const std::string& path_ = log_.path;
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        started_ = svc_time_now();
    }

    // Replaces each line's stamp by "<T>" after checking that it is the
    // stamp of a moment since the test began; unstamped lines stay as they are.
    std::string unstamp(const std::string& text) const {
        std::set<std::string> stamps;
        for (time_value t = started_; t <= svc_time_now(); ++t) {
            char stamp[21];
            format_date_time(stamp, t);
            stamps.insert(stamp);
        }
        std::string result;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(at, end - at);
            if (line.size() >= 22 && stamps.count(line.substr(0, 20)) && line.compare(20, 2, ": ") == 0)
                line = "<T>" + line.substr(20);
            result += line;
            at = end;
        }
        return result;
    }

    time_value started_ = 0;
};

TEST_F(LogTest, LinesAreStampedEndedByCrLfAndAppended) {
    // The default name lies under the data directory, whose folders are made.
    log_name = "\\SKEDO\\SKEDO.LOG";
    const std::string path = dir_ + "/data/skedo/skedo.log";
    log_write("first");
    write_file(path, "written by another program\r\n", true);
    log_write("");
    EXPECT_EQ(log_error(int16_t(0x8002), "return_error() can not find a handler."), 0);
    log_write("100% literal %s");
    log_writef("%s=%d", "count", 7);
    log_write(std::string(300, 'x').c_str());

    EXPECT_EQ(unstamp(read_file(path)),
              "<T>: first\r\n"
              "written by another program\r\n"
              "<T>: \r\n"
              "<T>: skedo(-32766): return_error() can not find a handler.\r\n"
              "<T>: 100% literal %s\r\n"
              "<T>: count=7\r\n"
              "<T>: " +
                  std::string(175, 'x') + "\r\n");
}

TEST_F(LogTest, ExistingLogIsNeverTruncated) {
    write_file(path_, "old line\r\n");
    log_write("new line");
    EXPECT_EQ(unstamp(read_file(path_)), "old line\r\n<T>: new line\r\n");
}

// While held, descriptors 1 and 2 of the agent and of a program it starts
// write into the log, and standard input is /dev/null; the outermost release
// puts all three back.
TEST_F(LogTest, HoldRedirectsStandardHandlesAndRestoresThem) {
    // Standard input starts on a file of its own, so /dev/null is told apart.
    write_file(dir_ + "/input", "never read\n");
    const int saved_input = dup(0);
    const int input = open((dir_ + "/input").c_str(), O_RDONLY);
    dup2(input, 0);
    close(input);
    const file_id before[3] = {id_of_handle(0), id_of_handle(1), id_of_handle(2)};
    const file_id null_device = id_of_path("/dev/null");

    // Test output would land in the log too, so the checks wait for the release.
    get_log();
    log_write("announce");
    const file_id held[3] = {id_of_handle(0), id_of_handle(1), id_of_handle(2)};
    const bool written = write(1, "agent out\n", 10) == 10 && write(2, "agent err\n", 10) == 10;
    const int child = std::system("echo child out; echo child err >&2; cat");  // cat reads nothing
    std::printf("buffered by stdio");  // flushed into the log by the release
    const int opened = open(path_.c_str(), O_RDONLY);
    close(opened);
    log_write("exit status 0");
    rel_log();

    EXPECT_EQ(held[0], null_device);
    EXPECT_EQ(held[1], id_of_path(path_));
    EXPECT_EQ(held[2], id_of_path(path_));
    EXPECT_TRUE(written);
    EXPECT_EQ(child, 0);
    EXPECT_GT(opened, 2) << "a file opened during the hold took a standard handle";
    EXPECT_EQ(id_of_handle(0), before[0]);
    EXPECT_EQ(id_of_handle(1), before[1]);
    EXPECT_EQ(id_of_handle(2), before[2]);
    dup2(saved_input, 0);
    close(saved_input);
    EXPECT_EQ(unstamp(read_file(path_)),
              "<T>: announce\r\n"
              "agent out\n"
              "agent err\n"
              "child out\n"
              "child err\n"
              "<T>: exit status 0\r\n"
              "buffered by stdio");
}

// Only the outermost hold opens the file: with the file removed during the
// hold, inner lines still go to the open file and no new one appears until
// the hold is over.
TEST_F(LogTest, NestedHoldsOpenAndCloseOnce) {
    get_log();
    get_log();
    log_write("inner");
    ASSERT_EQ(unlink(path_.c_str()), 0);
    rel_log();
    log_write("still held");
    const bool reopened = access(path_.c_str(), F_OK) == 0;
    rel_log();
    EXPECT_FALSE(reopened);

    log_write("new file");
    EXPECT_EQ(unstamp(read_file(path_)), "<T>: new file\r\n");
}

// A log that cannot be opened sends lines to standard error with "\n" and
// leaves the standard handles alone; a later hold tries the file again, but
// lines within the failed hold do not.
TEST_F(LogTest, UnopenableLogFallsBackToStandardError) {
    const std::string missing = dir_ + "/missing";
    const std::string path = missing + "/skedo.log";
    log_name = path.c_str();
    stderr_capture capture(dir_ + "/stderr");
    const file_id out = id_of_handle(1);

    log_error(1, "Pipe read failed (5)");
    get_log();
    EXPECT_EQ(id_of_handle(1), out);
    ASSERT_EQ(mkdir(missing.c_str(), 0700), 0);
    log_write("inside the failed hold");
    rel_log();
    log_write("file again");

    EXPECT_EQ(unstamp(capture.finish()),
              "<T>: skedo(1): Pipe read failed (5)\n"
              "<T>: inside the failed hold\n");
    EXPECT_EQ(unstamp(read_file(path)), "<T>: file again\r\n");
}

// Two writers taking turns in the agent's one loop, one opening and closing
// the log around each of its lines and one writing inside a hold of its
// own, leave only whole lines, each writer's in its own order.
TEST_F(LogTest, WritersTakingTurnsWriteWholeLines) {
    constexpr int LINES = 300;
    for (int i = 0; i < LINES; ++i) {
        log_writef("thread %c line %03d", 'a', i);
        get_log();
        log_writef("thread %c line %03d", 'b', i);
        rel_log();
    }

    std::istringstream lines(unstamp(read_file(path_)));
    std::string line;
    int next[2] = {0, 0};
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.size(), std::string("<T>: thread a line 000\r").size()) << line;
        ASSERT_EQ(line.compare(0, 12, "<T>: thread "), 0) << line;
        const int who = line[12] - 'a';
        ASSERT_TRUE(who == 0 || who == 1) << line;
        ASSERT_EQ(std::atoi(line.c_str() + 19), next[who]++) << line;
        ASSERT_EQ(line.back(), '\r');
    }
    EXPECT_EQ(next[0], LINES);
    EXPECT_EQ(next[1], LINES);
}

}  // namespace

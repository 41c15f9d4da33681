// Semaphores (exclusive between processes through the lock file), threads
// and sleep.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "common/os2svc.h"
#include "support/agent_process.h"

namespace {

// The second attempt within this same process must fail as well. A POSIX record lock would not do
// for that, since it never conflicts with its own process.
TEST(Semaphores, ExclusiveSemaphoreRefusesASecondCreatorAnywhere) {
    agent_home home;
    home_env env(home);
    sem_handle first = 0, second = 0;
    ASSERT_EQ(dos_create_sem(0, &first, "\\SEM\\SKBAEVNT"), 0);
    EXPECT_EQ(dos_create_sem(0, &second, "\\SEM\\SKBAEVNT"), EWOULDBLOCK);
    pid_t child = fork();
    if (child == 0) {
        sem_handle other = 0;
        // _exit ends the child without running the destructors of home and env or the test
        // framework's exit handlers, and carries the result back as the exit status.
        _exit(dos_create_sem(0, &other, "\\SEM\\SKBAEVNT") == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(dos_create_sem(0, &second, "\\NOT\\SEM"), SVC_BAD_NAME);
}

// The agent holds its semaphore for its life; the next agent of the run
// directory gets it once the holder has gone, whether it ended on its own or
// was killed.
TEST(Semaphores, TheNextCreatorGetsTheSemaphoreOnceItsHolderHasGone) {
    agent_home home;
    home_env env(home);
    for (const char* name : {"\\SEM\\ENDED", "\\SEM\\KILLED"}) {
        const bool killed = std::string(name) == "\\SEM\\KILLED";
        // The holder sends one byte after its attempt, so the parent goes on only once the
        // semaphore is held or refused.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            sem_handle held = 0;
            const char created = dos_create_sem(0, &held, name) == 0 ? 'y' : 'n';
            if (write(ready[1], &created, 1) != 1 || !killed) _exit(0);
            for (;;) pause();
        }
        // With the parent's write end closed, a holder that dies before writing gives end of file
        // instead of a read that blocks for ever.
        close(ready[1]);
        char created = 0;
        EXPECT_EQ(read(ready[0], &created, 1), 1);
        close(ready[0]);
        EXPECT_EQ(created, 'y') << name;
        sem_handle mine = 0;
        if (killed) {
            // Checked only for the killed holder, which pauses until the signal; the other may
            // already have exited.
            EXPECT_EQ(dos_create_sem(0, &mine, name), EWOULDBLOCK);
            kill(holder, SIGKILL);
        }
        // The holder must be dead before the retry, as kill returns without waiting for the lock
        // to be released.
        waitpid(holder, nullptr, 0);
        EXPECT_EQ(dos_create_sem(0, &mine, name), 0) << name;
    }
}

// Global because the thread entries capture nothing; atomic because both threads add to it, one
// each, making 2.
std::atomic<int> entered{0};

TEST(Threads, ThreadsRunTheirEntryAndGetDistinctIds) {
    int first = 0, second = 0;
    ASSERT_EQ(dos_create_thread([] { ++entered; }, &first), 0);
    ASSERT_EQ(dos_create_thread(
                  [] {
                      char big[256 * 1024];  // far beyond the old 8192-byte stacks
                      big[sizeof big - 1] = 1;
                      entered += big[sizeof big - 1];
                  },
                  &second),
              0);
    EXPECT_GE(first, 2);
    EXPECT_NE(first, second);
    // Nothing joins the threads, so the counter is what shows that both bodies ran.
    EXPECT_TRUE(wait_until([] { return entered == 2; }, 5000));
}

TEST(Sleep, SleepsAtLeastTheTimeAsked) {
    auto before = std::chrono::steady_clock::now();
    dos_sleep(120);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(120));
    int64_t now = svc_time_now();
    // The two clock readings may straddle a second boundary, hence the tolerance of one second.
    EXPECT_NEAR(double(svc_time_now_ms() / 1000), double(now), 1.0);
}

}  // namespace

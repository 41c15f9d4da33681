// Semaphores (exclusive between processes through the lock file, claim and
// clear between threads), threads and sleep.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/os2svc.h"
#include "support/agent_process.h"

namespace {

// Puts the semaphore calls under real contention, from a second create, a forked child and a
// second thread, then checks thread start and sleep. Results from other threads come back through
// atomics, and the child's through its exit status.
TEST(Semaphores, ExclusiveSemaphoreRefusesASecondCreatorAnywhere) {
    agent_home home;
    home_env env(home);
    sem_handle first = 0, second = 0;
    ASSERT_EQ(dos_create_sem(0, &first, "\\SEM\\SKBAEVNT"), 0);
    // Must fail within one process as well; a lock owned by the process, such as an fcntl record
    // lock, would let this through.
    EXPECT_EQ(dos_create_sem(0, &second, "\\SEM\\SKBAEVNT"), EWOULDBLOCK);
    pid_t child = fork();
    if (child == 0) {
        sem_handle other = 0;
        // _exit keeps the child from running on into the parent's remaining checks and cleanup.
        _exit(dos_create_sem(0, &other, "\\SEM\\SKBAEVNT") == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(dos_create_sem(0, &second, "\\NOT\\SEM"), SVC_BAD_NAME);
}

TEST(Semaphores, ClaimWaitsForTheOwnerAndAnyThreadMayClear) {
    agent_home home;
    home_env env(home);
    sem_handle sem = 0;
    ASSERT_EQ(dos_create_sem(0, &sem, "\\SEM\\CLAIM"), 0);
    ASSERT_EQ(dos_sem_request(sem, SEM_WAIT_FOREVER), 0);
    // Even with a zero timeout the owner gets EDEADLK, not ETIMEDOUT.
    EXPECT_EQ(dos_sem_request(sem, 0), EDEADLK);  // the owner claiming again

    std::atomic<bool> claimed{false};
    std::thread other([&] {
        EXPECT_EQ(dos_sem_request(sem, 20), ETIMEDOUT);
        EXPECT_EQ(dos_sem_request(sem, SEM_WAIT_FOREVER), 0);
        claimed = true;
    });
    // Long enough for the other thread's 20 ms claim to time out and its endless one to begin
    // while this thread still owns the semaphore.
    dos_sleep(150);
    EXPECT_FALSE(claimed);
    EXPECT_EQ(dos_sem_clear(sem), 0);
    other.join();
    EXPECT_TRUE(claimed);
    EXPECT_EQ(dos_sem_clear(sem), 0);  // cleared by a thread that is not the owner
    // Succeeds at once only if the clear above really released the other thread's claim.
    EXPECT_EQ(dos_sem_request(sem, 0), 0);
    dos_sem_clear(sem);
    EXPECT_EQ(dos_sem_request(12345, 0), EBADF);
}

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
    // The threads are not joined; each adds 1, so a count of 2 shows that both ran.
    EXPECT_TRUE(wait_until([] { return entered == 2; }, 5000));
}

TEST(Sleep, SleepsAtLeastTheTimeAsked) {
    auto before = std::chrono::steady_clock::now();
    dos_sleep(120);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(120));
    int64_t now = svc_time_now();
    // The clocks are read one after the other, so a second may turn between them: 100 and then
    // 101000 ms differ by 1.
    EXPECT_NEAR(double(svc_time_now_ms() / 1000), double(now), 1.0);
}

}  // namespace

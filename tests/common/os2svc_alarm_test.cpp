// The alarm, watched as the agent's loop watches it: it is due at its
// wall-clock moment, and when the wall clock is set, here through the test
// clock file that this program's clock reads; time that passes there is no
// set.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/os2svc.h"
#include "support/agent_process.h"

namespace {

// The clock file must be named before the first look at the clock.
const std::string clock_file = [] {
    std::string path =
        std::filesystem::temp_directory_path() / ("skedo-alarm-clock-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    path += "/clock";
    setenv("SKEDO_CLOCK_FILE", path.c_str(), 1);
    return path;
}();

struct clock_file_cleanup {
    ~clock_file_cleanup() { std::filesystem::remove_all(std::filesystem::path(clock_file).parent_path()); }
} cleanup;

int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

alarm_handle new_alarm() {
    alarm_handle alarm = 0;
    EXPECT_EQ(svc_alarm_create(&alarm), 0);
    return alarm;
}

// Arms the alarm for `until_ms`, watches its descriptors and asks what
// happened each time one is readable, as the agent's loop does, until
// something did; a look that finds nothing (time passed in the clock file)
// arms it again.
int wait_alarm(alarm_handle alarm, int64_t until_ms, alarm_reason* reason, clock_jump* jump) {
    for (;;) {
        if (int rc = svc_alarm_arm(alarm, until_ms)) return rc;
        int descriptors[2];
        const int count = svc_alarm_descriptors(alarm, descriptors);
        pollfd watched[2];
        for (int i = 0; i < count; ++i) watched[i] = {descriptors[i], POLLIN, 0};
        poll(watched, nfds_t(count), -1);
        if (int rc = svc_alarm_take(alarm, reason, jump)) return rc;
        if (*reason != ALARM_NONE) return 0;
    }
}

TEST(Alarm, IsDueAtItsMomentOrAtOnceWhenItHasPassed) {
    alarm_handle alarm = new_alarm();
    alarm_reason reason = ALARM_NONE;
    const int64_t start = monotonic_ms();
    ASSERT_EQ(wait_alarm(alarm, svc_time_now_ms() + 200, &reason, nullptr), 0);
    EXPECT_EQ(reason, ALARM_DUE);
    EXPECT_GE(monotonic_ms() - start, 190);
    ASSERT_EQ(wait_alarm(alarm, svc_time_now_ms() - 5000, &reason, nullptr), 0);
    EXPECT_EQ(reason, ALARM_DUE);
    EXPECT_EQ(svc_alarm_arm(alarm + 100, 0), EBADF);
    EXPECT_EQ(svc_alarm_take(alarm + 100, &reason, nullptr), EBADF);
}

// Stepping the clock forward and then back ends each wait with the size of
// the step, and the clock's time values move with it.
TEST(Alarm, AClockSetEndsTheWaitWithItsStep) {
    alarm_handle alarm = new_alarm();
    struct step {
        int shift;    // what the clock file says after the step
        int seconds;  // the step
    };
    for (step s : {step{600, 600}, step{0, -600}}) {
        SCOPED_TRACE(s.seconds);
        const int64_t before = svc_time_now();
        alarm_reason reason = ALARM_DUE;
        clock_jump jump{};
        std::thread stepper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            write_text_file(clock_file, std::to_string(s.shift) + "\n");
        });
        const int64_t start = monotonic_ms();
        ASSERT_EQ(wait_alarm(alarm, svc_time_now_ms() + 60000, &reason, &jump), 0);
        stepper.join();
        EXPECT_EQ(reason, ALARM_CLOCK_SET);
        EXPECT_NEAR(double(jump.wall_ms), s.seconds * 1000.0, 500);
        EXPECT_NEAR(double(jump.asleep_ms), 0, 500);
        EXPECT_LT(monotonic_ms() - start, 10000);
        EXPECT_NEAR(double(svc_time_now() - before), s.seconds, 5);
    }
}

// Time passing in the clock file moves the wall and monotonic clocks alike:
// no set, and the wait goes on until its moment has passed there.
TEST(Alarm, TimePassingInTheClockFileEndsTheWaitOnlyAtItsMoment) {
    alarm_handle alarm = new_alarm();
    const int64_t wall_before = svc_time_now(), monotonic_before = svc_monotonic_ms();
    alarm_reason reason = ALARM_CLOCK_SET;
    std::thread passer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        write_text_file(clock_file, "10 10\n");  // not yet at the moment
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        write_text_file(clock_file, "40 40\n");
    });
    const int64_t start = monotonic_ms();
    ASSERT_EQ(wait_alarm(alarm, svc_time_now_ms() + 30000, &reason, nullptr), 0);
    passer.join();
    EXPECT_EQ(reason, ALARM_DUE);
    EXPECT_GE(monotonic_ms() - start, 350);
    EXPECT_LT(monotonic_ms() - start, 10000);
    EXPECT_NEAR(double(svc_time_now() - wall_before), 40, 5);
    EXPECT_NEAR(double(svc_monotonic_ms() - monotonic_before), 40000, 5000);
    write_text_file(clock_file, "0 0\n");
}

}  // namespace

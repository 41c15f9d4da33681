// A run in words, as skedo and the desktop program both print it: every way a
// run ends, durations at the edges of their units, and runs by hand.
#include <gtest/gtest.h>

#include "event/run_record.h"

namespace {

struct words_case {
    uint8_t result;
    int32_t code;
    bool ended;
    int64_t seconds;  // from start to end
    bool manual;
    const char* result_words;
    const char* duration;
    const char* by_hand;
};

const words_case cases[] = {
    {RUN_OK, 0, true, 12, false, "ok", "12s", ""},
    {RUN_STATUS, 3, true, 0, true, "status 3", "0s", "manual"},
    {RUN_SIGNAL, 9, true, 59, false, "signal 9", "59s", ""},
    {RUN_FAILED, RUN_NO_CODE, true, 60, false, "failed to start", "1m00s", ""},
    {RUN_TIMEOUT, RUN_NO_CODE, true, 3599, false, "timed out", "59m59s", ""},
    {RUN_STOPPED, RUN_NO_CODE, true, 3600, true, "stopped", "1h00m", "manual"},
    {RUN_INTERRUPTED, RUN_NO_CODE, true, 7385, false, "interrupted", "2h03m", ""},
    {RUN_SKIPPED, RUN_NO_CODE, true, 30, false, "skipped", "-", ""},
    {RUN_RUNNING, RUN_NO_CODE, false, 30, true, "running", "-", "manual"},
    {RUN_OK, 0, true, -5, false, "ok", "0s", ""},  // a clock set back during the run
};

TEST(RunWords, EveryResultDurationAndRunByHand) {
    for (const words_case& c : cases) {
        SCOPED_TRACE(c.result_words);
        const run_record run{1, 1000, 1000, 1000 + c.seconds, c.result, c.manual, c.ended, c.code};
        const run_words words = words_of_run(run);
        EXPECT_EQ(words.result, c.result_words);
        EXPECT_EQ(words.duration, c.duration);
        EXPECT_STREQ(words.by_hand, c.by_hand);
    }
}

}  // namespace

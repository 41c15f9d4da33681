// The names of the run results, as stored, and a run in words, as printed.
#include "event/run_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Turns run results into their stored names and back, and a run into the words clients print.
// words_of_run puts together what result_words and duration_words return; result_words falls back
// on run_result_name, which indexes this table by the result's value. The entries must therefore
// stay in the order of the run_result values.
const char* const result_names[RUN_RESULT_COUNT] = {
    "running", "ok",      "status",      "signal", "failed", "timeout",
    "stopped", "skipped", "interrupted", "missed", "alert",  "recovered",
};

}  // namespace

const char* run_result_name(unsigned result) {
    return result < RUN_RESULT_COUNT ? result_names[result] : "unknown";
}

// A name that is not in the table, "unknown" among them, gives RUN_RESULT_COUNT.
unsigned run_result_of_name(const char* name) {
    unsigned result = 0;
    while (result < RUN_RESULT_COUNT && std::strcmp(result_names[result], name) != 0) ++result;
    return result;
}

bool run_result_failed(unsigned result) {
    switch (result) {
        case RUN_STATUS:
        case RUN_SIGNAL:
        case RUN_FAILED:
        case RUN_TIMEOUT:
        case RUN_SKIPPED:
        case RUN_ALERT:
        case RUN_INTERRUPTED: return true;
        default: return false;
    }
}

namespace {

std::string result_words(const run_record& run) {
    switch (run.result) {
        case RUN_STATUS: return "status " + std::to_string(run.code);
        case RUN_SIGNAL: return "signal " + std::to_string(run.code);
        case RUN_FAILED: return "failed to start";
        case RUN_TIMEOUT: return "timed out";
        default: return run_result_name(run.result);
    }
}

std::string duration_words(const run_record& run) {
    if (!run.ended || run.result == RUN_SKIPPED || run.result == RUN_MISSED || run.result == RUN_ALERT ||
        run.result == RUN_RECOVERED)
        return "-";
    // An end earlier than the start counts as 0 seconds, so the text is "0s" and never negative.
    const long long seconds = run.end > run.start ? run.end - run.start : 0;
    char text[32];
    // Two units at most, the rest cut off: 245 seconds give "4m05s", 7425 give "2h03m" and lose 45
    // seconds.
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%llds", seconds);
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lldm%02llds", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lldh%02lldm", seconds / 3600, seconds / 60 % 60);
    return text;
}

}  // namespace

run_words words_of_run(const run_record& run) {
    // The total never reads lower than the try: try 3 with tries 2 gives "try 3 of 3".
    const std::string tries = run.try_number > 1 ? "try " + std::to_string(run.try_number) + " of " +
                                                       std::to_string(std::max(run.tries, run.try_number))
                                                 : "";
    return {result_words(run), duration_words(run), run.manual ? "manual" : "", tries};
}

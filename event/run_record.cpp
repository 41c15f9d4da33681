// The names of the run results, as stored and as printed.
#include "event/run_record.h"

#include <cstring>

namespace {

const char* const result_names[RUN_RESULT_COUNT] = {
    "running", "ok", "status", "signal", "failed", "timeout", "stopped", "skipped", "interrupted",
};

}  // namespace

const char* run_result_name(unsigned result) {
    return result < RUN_RESULT_COUNT ? result_names[result] : "unknown";
}

unsigned run_result_of_name(const char* name) {
    unsigned result = 0;
    while (result < RUN_RESULT_COUNT && std::strcmp(result_names[result], name) != 0) ++result;
    return result;
}

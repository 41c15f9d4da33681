// skedo stop: ends the running program of each named event and waits until
// it has ended.
#include <algorithm>

#include "cli/cli.h"
#include "client/agent_runs.h"
#include "common/os2svc.h"

namespace {

// The agent sends SIGKILL ten seconds after SIGTERM; a program still there
// well after that is reported rather than waited for without end.
constexpr int64_t LONGEST_STOP_WAIT_MS = 15000;

// False after a note, or when the program still runs after the longest wait.
bool wait_until_ended(const char* name) {
    const int64_t until = svc_monotonic_ms() + LONGEST_STOP_WAIT_MS;
    long pause_ms = 10;
    for (;;) {
        event_status status;
        bool unavailable = false;
        if (!agent_status(name, &status, &unavailable)) return false;
        if (!status.running) return true;
        if (svc_monotonic_ms() >= until) {
            cli_error("the program of \"%s\" is still running", name);
            return false;
        }
        dos_sleep(pause_ms);
        pause_ms = std::min(pause_ms * 2, 200L);
    }
}

}  // namespace

int cli_stop(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, nullptr, 0, &parsed); status >= 0) return status;
    if (parsed.operands.empty()) return cli_usage_error(self, "stop needs an event name");
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    for (const char* name : parsed.operands)
        if (!agent_stop(name) || !wait_until_ended(name)) return CLI_FAILED;
    return CLI_OK;
}

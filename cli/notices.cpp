// The client's condition handling: one handler prints and counts every noted
// condition (the agent client's failures, the reader's notices), and guarded
// calls turn a raised condition into a printed message and a failure.
#include "cli/cli.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "client/agent_client.h"
#include "common/condition_codes.h"
#include "common/os2svc.h"

namespace {

std::FILE* notice_stream = nullptr;  // null: standard error, with the "skedo: " prefix
int notice_count = 0;
// Lists live as long as the program (they are never freed).
condition_list* handlers = nullptr;   // catch-all to print_notice
condition_list* receiving = nullptr;  // catch-all, no handlers: for cli_guard

// After "Can't contact background agent.": the socket tried, and the two ways
// to start the agent (once, however many requests failed).
void print_how_to_start() {
    static bool said = false;
    if (said) return;
    said = true;
    const std::string socket = svc_host_path(AGENT_PIPE_NAME);
    std::fprintf(stderr,
                 "skedo: tried the socket %s\n"
                 "skedo: start it with \"systemctl --user start skedoba\" (the installed user unit),\n"
                 "skedo: or run \"skedoba /CLOCK=LOCAL\" (\"make run\" in the source tree) with the same\n"
                 "skedo: XDG_RUNTIME_DIR\n",
                 socket.c_str());
}

int16_t print_notice(int16_t code, const char* message) {
    ++notice_count;
    if (notice_stream != nullptr)
        std::fprintf(notice_stream, "%s\n", message);
    else
        std::fprintf(stderr, "skedo: %s\n", message);
    if (code == COND_AGENT && std::strcmp(message, "Can't contact background agent.") == 0)
        print_how_to_start();
    return 0;
}

struct run_state {
    int (*body)(void*);
    void* argument;
    int status;
};

void run_guarded(void* argument) {
    auto* state = static_cast<run_state*>(argument);
    state->status = state->body(state->argument);
}

void run_intercepted(void* argument) {
    auto* state = static_cast<run_state*>(argument);
    if (!cli_guard(run_guarded, state)) state->status = CLI_FAILED;
}

}  // namespace

int cli_run(int (*body)(void*), void* argument) {
    handlers = condition_list_new(0, 1);
    set_catch_all(handlers, 1, print_notice);
    receiving = condition_list_new(0, 0);
    set_catch_all(receiving, 1, nullptr);
    run_state state = {body, argument, CLI_FAILED};
    intercept_error(run_intercepted, &state, handlers);
    return state.status;
}

bool cli_guard(error_body function, void* argument) {
    const char* message = nullptr;
    if (trap_error(function, argument, receiving, &message) == 0) return true;
    std::fprintf(stderr, "skedo: %s\n", message ? message : "failed");
    return false;
}

int cli_notice_count() { return notice_count; }

void cli_notices_to(std::FILE* stream) { notice_stream = stream; }

void cli_error(const char* format, ...) {
    std::fputs("skedo: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

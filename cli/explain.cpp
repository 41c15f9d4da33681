// The plain words of what an event means, printed after a command that
// takes or shows events: its schedule and the warnings about its action and
// schedule. The words are for people: printed at a terminal, or when asked
// for. The warnings of a command that takes events go to standard error as
// well, so that a script sees them too.
#include <vector>

#include "cli/cli.h"
#include "common/os2svc.h"
#include "event/schedule_words.h"

namespace {

std::vector<const char*> warnings_of(const event* ev) {
    std::vector<const char*> warnings;
    if (const char* warning = action_warning(ev)) warnings.push_back(warning);
    if (const char* warning = schedule_warning(ev, svc_time_now())) warnings.push_back(warning);
    return warnings;
}

void print_words(std::FILE* stream, const event* ev, const char* prefix, bool with_warnings) {
    const char* name = event_name_of(ev);
    std::fprintf(stream, "%s%s: %s\n", prefix, name, schedule_words(ev).c_str());
    if (with_warnings)
        for (const char* warning : warnings_of(ev))
            std::fprintf(stream, "%s%s: warning: %s\n", prefix, name, warning);
}

}  // namespace

bool cli_explaining(const char* forced) { return forced != nullptr || svc_is_terminal(stdout); }

void cli_explain(std::FILE* stream, const event* ev, const char* prefix) {
    print_words(stream, ev, prefix, true);
}

void cli_say_back(const event* ev, bool explaining, const char* prefix) {
    // At a terminal the warnings on standard error are already in sight.
    static const bool at_terminal = svc_is_terminal(stdout);
    if (explaining) print_words(stdout, ev, prefix, !at_terminal);
    const char* name = event_name_of(ev);
    for (const char* warning : warnings_of(ev)) {
        std::fflush(stdout);
        cli_error("%s: warning: %s", name, warning);
    }
}

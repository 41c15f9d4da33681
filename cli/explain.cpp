// The plain words of what an event means, printed after a command that
// takes or shows events: its schedule and the warnings about its action.
// They are for people: printed at a terminal, or when asked for.
#include "cli/cli.h"
#include "common/os2svc.h"
#include "event/schedule_words.h"

bool cli_explaining(const char* forced) { return forced != nullptr || svc_is_terminal(stdout); }

void cli_explain(std::FILE* stream, const event* ev, const char* prefix) {
    const char* name = event_name_of(ev);
    std::fprintf(stream, "%s%s: %s\n", prefix, name, schedule_words(ev).c_str());
    if (const char* warning = action_warning(ev))
        std::fprintf(stream, "%s%s: warning: %s\n", prefix, name, warning);
}

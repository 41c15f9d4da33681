// Text shown at the user's terminal: the control characters an event name may
// hold are printed as \xHH there, never acted on by the terminal.
#include <string>

#include "cli/cli.h"
#include "common/os2svc.h"
#include "database/database.h"

std::string cli_for_terminal(const char* text) {
    // Asked once: a list of many names would ask the kernel for each.
    static const bool at_terminal = svc_is_terminal(stdout);
    if (!at_terminal) return text;
    return db_shown(text, true);
}

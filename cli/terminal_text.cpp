// Text shown at the user's terminal: the control characters an event name may
// hold are printed as \xHH there, never acted on by the terminal.
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "common/os2svc.h"

std::string cli_for_terminal(const char* text) {
    // Asked once: a list of many names would ask the kernel for each.
    static const bool at_terminal = svc_is_terminal(stdout);
    if (!at_terminal) return text;
    std::string shown;
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else {
            shown += char(c);
        }
    }
    return shown;
}

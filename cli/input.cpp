// Events written in the database's syntax, read from a file or standard input
// by the agent's own database reader, for add, modify and next --file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/cli.h"
#include "common/os2svc.h"
#include "database/database.h"

namespace {

// The name pointer is fetched before the move, since `made` no longer gives access to the event
// once the list has taken it over.
const char* keep_event(owned<event> made, int, void* context) {
    const char* name = event_name_of(made.get());
    static_cast<cli_input*>(context)->events.push_back(std::move(made));
    return name;
}

bool is_standard_input(const char* path) { return path == nullptr || std::strcmp(path, "-") == 0; }

}  // namespace

void cli_no_event_error(const char* name) {
    cli_error("%s: no event in the input (an event starts with an \"Event\" line)", name);
}

bool cli_read_events(const char* path, cli_input* input) {
    std::FILE* stream = stdin;
    input->name = "standard input";
    if (!is_standard_input(path)) {
        input->name = path;
        stream = svc_fopen(path, "r");
        if (stream == nullptr) {
            cli_error("can't open \"%s\": %s", path, std::strerror(errno));
            return false;
        }
    }
    // keep_event fills input->events while the reader runs, so the list can already hold events
    // when a notice makes this function return false. A caller has to go by the return value, not
    // by the list.
    input->notices = db_read_stream(stream, input->name, DB_MAGIC_OPTIONAL, keep_event, input);
    if (stream != stdin) std::fclose(stream);
    if (input->notices > 0) {
        cli_error("%s: %d notice%s in the input; nothing done", input->name, input->notices,
                  input->notices == 1 ? "" : "s");
        return false;
    }
    if (input->events.empty()) {
        cli_no_event_error(input->name);
        return false;
    }
    return true;
}

// The event returned still belongs to input->events, so the pointer is good only while `input`
// lives and that list is left alone. A null result means the message has already been printed.
const event* cli_read_one_event(const char* path, cli_input* input) {
    if (!cli_read_events(path, input)) return nullptr;
    std::size_t count = input->events.size();
    if (count == 1) return input->events[0].get();
    cli_error("%s: %zu events in the input; one is expected", input->name, count);
    return nullptr;
}

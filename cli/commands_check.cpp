// `check`: reads a file exactly as the agent reads its database at start-up
// and prints every notice the agent would log, without starting or asking it.
#include <cstdlib>

#include "database/database.h"
#include "cli/cli.h"

namespace {

void drop_event(event* made, int, void*) { std::free(made); }

}  // namespace

int cli_check(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, nullptr, 0, &parsed); status >= 0) return status;
    if (parsed.operands.size() != 1) return cli_usage_error(self, "check takes one file");
    // The notices are this command's result, so they go to standard output.
    cli_notices_to(stdout);
    int notices = db_read_file(parsed.operands[0], 0, drop_event, nullptr);
    cli_notices_to(nullptr);
    return notices > 0 ? CLI_FAILED : CLI_OK;
}

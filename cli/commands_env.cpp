// `env`: the directory and environment an event's program gets, as the
// agent makes them for a run (its base, the event's rows, the SKEDO_*
// variables), asked of the running agent.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "client/agent_environment.h"

int cli_env(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, nullptr, 0, &parsed); status >= 0) return status;
    if (parsed.operands.size() != 1) return cli_usage_error(self, "env takes one event name");
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    std::string directory;
    std::vector<std::string> variables;
    if (!agent_environment(parsed.operands[0], &directory, &variables)) return CLI_FAILED;
    std::printf("# directory: %s\n", cli_for_terminal(directory.c_str()).c_str());
    for (const std::string& variable : variables)
        std::printf("%s\n", cli_for_terminal(variable.c_str()).c_str());
    return CLI_OK;
}

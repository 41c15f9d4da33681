// The texts of the Help menu. The README lies in the docs installed with the
// program, under the same prefix as its bin/ folder.
#include "ua/help.h"

#include "client/agent_client.h"
#include "common/os2svc.h"

const char* ua_version = "unknown";

std::string help_manuals_text(const std::string& program_dir) {
    std::string prefix = program_dir;
    if (const std::size_t slash = prefix.find_last_of('/'); slash != std::string::npos)
        prefix.resize(slash);  // bin/ taken off
    return "The manual pages: skedoua(1) for this window, skedo(1) for the command line, "
           "skedoba(1) for the agent and skedo.db(5) for the event database; read them with "
           "\"man skedoua\".\n\nThe README: " +
           prefix + "/share/doc/skedo/README.md";
}

std::string help_about_text() {
    return std::string("skedoua ") + ua_version +
           ", the window of the skedo scheduler.\n\nAgent's socket: " + svc_host_path(AGENT_PIPE_NAME) +
           "\nDatabase (unless the agent was started with /DB=): " + svc_host_path("\\SKEDO\\SKEDO.DB");
}

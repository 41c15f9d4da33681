// `export`: the agent's events as another engine's files (systemd timers and
// services, Kubernetes CronJobs, a crontab), with a report of how each row of
// each event is carried. Anything not carried exactly stops the export
// before a file is written, unless --force.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/export.h"
#include "client/agent_client.h"
#include "client/agent_pages.h"
#include "common/alloc.h"
#include "common/os2svc.h"

namespace {

enum { OPTION_TO, OPTION_DIR, OPTION_FORCE, OPTION_GATE, OPTION_IMAGE, OPTION_SKEDO, OPTION_TOTAL };
const cli_option export_options[OPTION_TOTAL] = {
    {"--to", 0}, {"--dir", 0}, {"--force", 0, true}, {"--gate", 0, true}, {"--image", 0}, {"--skedo", 0},
};

struct target_entry {
    const char* name;
    export_target target;
    export_result (*make)(const event* ev, const export_settings& s);
};

const target_entry targets[] = {
    {"systemd", EXPORT_SYSTEMD, export_systemd},
    {"kubernetes", EXPORT_KUBERNETES, export_kubernetes},
    {"crontab", EXPORT_CRONTAB, export_crontab},
};

const char* const kind_words[] = {"exact", "approximated", "not carried"};

void take_event(owned<event> ev, void* context) {
    static_cast<std::vector<owned<event>>*>(context)->push_back(std::move(ev));
}

// The events named, or every event of the agent. False after a printed failure.
bool fetch_events(const std::vector<char*>& names, std::vector<owned<event>>* events) {
    if (names.empty()) return agent_each_event(take_event, events);
    for (const char* name : names) {
        owned<event> ev{agent_get(name)};
        if (ev == nullptr) return false;
        events->push_back(std::move(ev));
    }
    return true;
}

// One line per row on standard error: "NAME: ROW: exact: HOW". The number of
// rows not carried exactly.
int print_report(const event* ev, const std::vector<fidelity_row>& rows) {
    int inexact = 0;
    for (const fidelity_row& row : rows) {
        std::fprintf(stderr, "%s: %s: %s%s%s\n", cli_for_terminal(event_name_of(ev)).c_str(), row.row.c_str(),
                     kind_words[row.kind], row.how.empty() ? "" : ": ", row.how.c_str());
        if (row.kind != FIDELITY_EXACT) ++inexact;
    }
    return inexact;
}

// Each file under `dir`, replaced whole; `dir` and its parents are made when
// missing, as mkdir -p makes them. False after a printed failure.
bool write_files(const std::string& dir, const std::vector<export_file>& files) {
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) {
        cli_error("can't make the directory \"%s\": %s", dir.c_str(), made.message().c_str());
        return false;
    }
    for (const export_file& file : files) {
        const std::string path = dir + "/" + file.name;
        if (int rc = svc_replace_file(path.c_str(), file.text.data(), file.text.size())) {
            cli_error("can't write \"%s\": %s", path.c_str(), std::strerror(rc));
            return false;
        }
    }
    return true;
}

// Every file on standard output: Kubernetes' as one stream of YAML
// documents, a crontab as one crontab, units each under a comment naming it.
void print_files(export_target target, const std::vector<export_file>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (target == EXPORT_KUBERNETES)
            std::fputs("---\n", stdout);
        else if (target == EXPORT_SYSTEMD)
            std::printf("%s# %s\n", i ? "\n" : "", files[i].name.c_str());
        std::fputs(files[i].text.c_str(), stdout);
    }
}

struct export_request {
    const target_entry* target = nullptr;
    const char* dir = nullptr;
    bool force = false;
    export_settings settings;
    std::vector<char*> names;
};

int read_command_line(const cli_command* self, int argc, char** argv, export_request* request) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, export_options, OPTION_TOTAL, &parsed); status >= 0)
        return status;
    const char* to = parsed.values[OPTION_TO];
    if (to == nullptr) return cli_usage_error(self, "export needs --to systemd, kubernetes or crontab");
    for (const target_entry& t : targets)
        if (std::strcmp(t.name, to) == 0) request->target = &t;
    if (request->target == nullptr)
        return cli_usage_error(self, "--to takes systemd, kubernetes or crontab, not \"%s\"", to);
    export_settings& s = request->settings;
    s.target = request->target->target;
    s.gate = parsed.values[OPTION_GATE] != nullptr;
    if (s.gate && s.target == EXPORT_CRONTAB)
        return cli_usage_error(self, "--gate is for systemd and kubernetes");
    const char* image = parsed.values[OPTION_IMAGE];
    if (s.target == EXPORT_KUBERNETES && (image == nullptr || *image == '\0'))
        return cli_usage_error(self, "--to kubernetes needs --image IMAGE, the image the programs run in");
    if (image != nullptr && s.target != EXPORT_KUBERNETES)
        return cli_usage_error(self, "--image is for kubernetes");
    s.image = image ? image : "";
    const char* skedo = parsed.values[OPTION_SKEDO];
    if (skedo != nullptr && !s.gate) return cli_usage_error(self, "--skedo is for --gate");
    s.skedo = skedo && *skedo ? skedo : "skedo";
    request->dir = parsed.values[OPTION_DIR];
    request->force = parsed.values[OPTION_FORCE] != nullptr;
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    request->names = parsed.operands;
    return -1;
}

}  // namespace

int cli_export(const cli_command* self, int argc, char** argv) {
    export_request request;
    if (int status = read_command_line(self, argc, argv, &request); status >= 0) return status;
    export_settings& s = request.settings;
    if (!cli_take_agent_clock(&s.clock)) return CLI_FAILED;
    const char* tz = std::getenv("TZ");
    s.tz_set = tz != nullptr;
    s.tz = tz ? tz : "";
    s.now = svc_time_now();
    std::vector<owned<event>> events;
    if (!fetch_events(request.names, &events)) return CLI_FAILED;
    if (events.empty()) {
        cli_error("the agent has no events; nothing exported");
        return CLI_FAILED;
    }
    std::vector<export_file> files;
    std::set<std::string> file_names;
    int inexact = 0;
    for (const owned<event>& ev : events) {
        const export_result result = request.target->make(ev.get(), s);
        inexact += print_report(ev.get(), result.rows);
        for (const export_file& file : result.files) {
            // CronJobs on one stream are named too: a second would replace the first.
            const bool named = request.dir || s.target == EXPORT_KUBERNETES;
            if (named && !file_names.insert(file.name).second) {
                cli_error("two events would both write \"%s\"; export them one at a time", file.name.c_str());
                return CLI_FAILED;
            }
            files.push_back(file);
        }
    }
    if (inexact > 0 && !request.force) {
        cli_error("%d row%s not carried exactly; nothing written (--force writes it all the same%s)", inexact,
                  inexact == 1 ? "" : "s",
                  s.target == EXPORT_CRONTAB ? "" : ", --gate carries what skedo gate can");
        return CLI_FAILED;
    }
    if (request.dir == nullptr) {
        print_files(s.target, files);
        return CLI_OK;
    }
    return write_files(request.dir, files) ? CLI_OK : CLI_FAILED;
}

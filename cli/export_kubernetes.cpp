// An event as a Kubernetes CronJob (batch/v1): the pattern as a five-field
// cron schedule with the event's zone, the action as the container's
// command, the event's rows as the CronJob's and Job's settings. A pattern
// cron cannot say (years, days from the month's end, n-th weekdays) goes out
// with --gate as the smallest broader schedule, whose container asks skedo
// gate first.
#include <string>
#include <vector>

#include "cli/cli_json.h"
#include "cli/export.h"

namespace {

// A YAML scalar: a JSON string, which YAML reads as the same text.
std::string scalar(const std::string& text) {
    return cli_json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string flow_list(const std::vector<std::string>& words) {
    std::string text = "[";
    for (std::size_t i = 0; i < words.size(); ++i) text += (i ? ", " : "") + scalar(words[i]);
    return text + "]";
}

void schedule_rows(const export_settings& s, const cron_schedule& c, std::vector<fidelity_row>* rows) {
    if (c.missing.empty())
        rows->push_back({"schedule", FIDELITY_EXACT, "\"" + c.text + "\""});
    else if (s.gate)
        rows->push_back(
            {"schedule", FIDELITY_EXACT, "\"" + c.text + "\", the broader schedule, behind skedo gate"});
    else
        rows->push_back(
            {"schedule", FIDELITY_NOT_CARRIED,
             "Kubernetes' cron has no " + c.missing + " (--gate: \"" + c.text + "\", behind skedo gate)"});
}

// The container's command: the action's words, or with the gate a shell
// that asks skedo gate first and then becomes the program. A minute that is
// not a run ends the Job with success, so that it is not retried.
std::vector<std::string> command_of(const event* ev, const export_settings& s) {
    std::vector<std::string> words = export_words(ev);
    if (!s.gate) return words;
    std::vector<std::string> gated = {"/bin/sh", "-c",
                                      "printf '%s\\n' \"$SKEDO_EVENT\" | " + s.skedo +
                                          " gate --file - \"$SKEDO_EVENT_NAME\"; case $? in 0) exec \"$0\" "
                                          "\"$@\";; 1) exit 0;; *) exit 2;; esac"};
    gated.insert(gated.end(), words.begin(), words.end());
    return gated;
}

struct job_parts {
    std::string cron;       // the CronJob's own fields
    std::string job;        // the Job's own fields
    std::string container;  // under the container
    std::string env;        // entries of the container's env
};

void env_entry(job_parts* p, const std::string& name, const std::string& value) {
    p->env +=
        "                - name: " + scalar(name) + "\n                  value: " + scalar(value) + "\n";
}

void world_rows(const event* ev, job_parts* p, std::vector<fidelity_row>* rows) {
    const event_world world = event_world_of(ev);
    if (world.directory != nullptr) {
        if (world.directory[0] == '/') {
            p->container += "              workingDir: " + scalar(world.directory) + "\n";
            rows->push_back({"Directory", FIDELITY_EXACT, std::string("workingDir ") + world.directory});
        } else {
            rows->push_back({"Directory", FIDELITY_NOT_CARRIED, "a container has no home directory"});
        }
    }
    bool unset = false;
    for (const unsigned char* at = event_extras_of(ev); at;) {
        extra_row row;
        at = extra_next(at, &row);
        if (at == nullptr || row.kind != EXTRA_ENVIRONMENT) continue;
        const std::string text = row.text;
        const std::size_t equals = text.find('=');
        if (text[0] == '-' || equals == std::string::npos)
            unset = true;
        else
            env_entry(p, text.substr(0, equals), text.substr(equals + 1));
    }
    if (world.environment > 0)
        rows->push_back(unset ? fidelity_row{"Environment", FIDELITY_NOT_CARRIED,
                                             "a container's env can neither take out nor pass on a variable"}
                              : fidelity_row{"Environment", FIDELITY_EXACT, "the container's env"});
    if (world.retry_count > 0)
        rows->push_back({"Retry", FIDELITY_APPROXIMATED,
                         "backoffLimit " + std::to_string(world.retry_count) +
                             ", but Kubernetes waits 10 s, doubled each time up to 6 minutes, instead of " +
                             std::to_string(world.retry_minutes) + " minutes"});
    p->job += "      backoffLimit: " + std::to_string(world.retry_count) + "\n";
}

void limit_rows(const event* ev, job_parts* p, std::vector<fidelity_row>* rows) {
    if (ev->deadline != LIMIT_NONE) {
        // The controller looks every 10 seconds: a shorter deadline could miss every start.
        const int seconds = ev->deadline * 60 < 10 ? 10 : ev->deadline * 60;
        p->cron += "  startingDeadlineSeconds: " + std::to_string(seconds) + "\n";
        rows->push_back(
            {"Deadline", FIDELITY_APPROXIMATED,
             "startingDeadlineSeconds " + std::to_string(seconds) +
                 ": a start later than that is missed, and after a time without the controller only "
                 "the latest missed start is made up"});
    }
    if (ev->timeout != LIMIT_NONE) {
        p->job += "      activeDeadlineSeconds: " + std::to_string(ev->timeout * 60) + "\n";
        rows->push_back({"Timeout", FIDELITY_APPROXIMATED,
                         "activeDeadlineSeconds " + std::to_string(ev->timeout * 60) +
                             ", counted from the Job's start (pulling the image included)"});
    }
    if (ev->priority_class != PRIORITY_NONE && (ev->priority_class != 0 || ev->priority_value != 0))
        rows->push_back(
            {"Priority", FIDELITY_NOT_CARRIED, "a container's scheduling priority is the node's"});
}

}  // namespace

export_result export_kubernetes(const event* ev, const export_settings& s) {
    export_result result;
    if (export_clockless(ev, s, "Kubernetes", &result)) return result;
    const cron_schedule cron = export_cron_schedule(ev);
    const std::string& schedule = cron.text;
    schedule_rows(s, cron, &result.rows);
    const export_zone zone = export_zone_of(ev, s, "Kubernetes");
    result.rows.push_back(zone.row);
    if (const std::string change = export_clock_change(ev, s, true); !change.empty())
        result.rows.push_back({"clock change", FIDELITY_NOT_CARRIED,
                               change + ": skedo runs it at the change, Kubernetes not at all"});
    // The controller starts a repeated minute on both passes: right for an
    // event for every hour, which skedo runs on both too, not for given hours.
    if (const std::string change = export_clock_change(ev, s, false); !change.empty() && ev->hours != 0) {
        if (s.gate)
            result.rows.push_back(
                {"clock change", FIDELITY_EXACT, change + ": skedo gate lets only its first pass run"});
        else
            result.rows.push_back({"clock change", FIDELITY_NOT_CARRIED,
                                   change + ": Kubernetes runs it on both passes (--gate keeps the first)"});
    }
    const std::vector<std::string> command = command_of(ev, s);
    result.rows.push_back(
        {"Action-spec", FIDELITY_EXACT, "the container's command, without a shell, in " + s.image});

    job_parts p;
    if (!zone.name.empty()) p.cron += "  timeZone: " + scalar(zone.name) + "\n";
    world_rows(ev, &p, &result.rows);
    limit_rows(ev, &p, &result.rows);
    export_world_rows(ev, s, "Kubernetes", &result.rows);
    if (ev->disabled) result.rows.push_back({"Disabled", FIDELITY_EXACT, "suspend: true"});
    if (s.gate) {
        env_entry(&p, "SKEDO_EVENT_NAME", event_name_of(ev));
        env_entry(&p, "SKEDO_EVENT", export_gate_event(ev, zone.name));
    }
    const std::string stem = export_plain_stem(ev);
    std::string yaml = "apiVersion: batch/v1\nkind: CronJob\nmetadata:\n  name: " + stem +
                       "\n  annotations:\n    skedo-event: " + scalar(event_name_of(ev)) +
                       "\nspec:\n  schedule: " + scalar(schedule) + "\n" + p.cron +
                       "  concurrencyPolicy: Forbid\n  suspend: " + (ev->disabled ? "true" : "false") +
                       "\n  jobTemplate:\n    spec:\n" + p.job +
                       "      template:\n        spec:\n          restartPolicy: Never\n"
                       "          terminationGracePeriodSeconds: 10\n          containers:\n"
                       "            - name: event\n              image: " +
                       scalar(s.image) + "\n              command: " + flow_list(command) + "\n" +
                       p.container + (p.env.empty() ? "" : "              env:\n" + p.env);
    result.files.push_back({stem + ".yaml", yaml});
    return result;
}

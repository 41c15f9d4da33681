// What cron's setting lines (NAME=value) give the jobs after them when a
// crontab is imported: a zone for their schedules, a shell for their
// commands, environment rows, or nothing, for a setting of cron itself
// that skedo has no form for.
#include <string>

#include "cli/crontab.h"
#include "common/zone_rules.h"
#include "event/flow_rows.h"

namespace {

struct cron_setting {
    const char* name;
    // False when the line is left out; `said` tells what was done, or why not.
    bool (*apply)(const std::string& name, const std::string& value, crontab_context* context,
                  std::string* said);
};

bool no_skedo_form(const std::string& name, const std::string&, crontab_context*, std::string* said) {
    *said = name + "=: cron's setting has no skedo form";
    return false;
}

// CRON_TZ= (and TZ=): the schedules of the jobs after it run on that zone's
// wall clock; empty, on the agent's clock again. TZ is also the programs' zone.
bool zone_setting(const std::string& name, const std::string& value, crontab_context* context,
                  std::string* said) {
    if (!value.empty() && zone_find(value.c_str()) == nullptr) {
        *said = name + "=" + value + ": unknown zone";
        return false;
    }
    context->zone = value;
    *said = name + "=" + value +
            (value.empty() ? ": the events of the lines after it have no Zone row"
                           : ": the Zone row of the events of the lines after it");
    if (name == "TZ") {
        context->environment.push_back(name + "=" + value);
        *said += ", and their environment's TZ";
    }
    return true;
}

// SHELL=: the shell that runs the commands of the lines after it.
bool shell_setting(const std::string& name, const std::string& value, crontab_context* context,
                   std::string* said) {
    if (value.empty() || value[0] != '/') {
        *said = name + "=" + value + ": a shell is named by its absolute path";
        return false;
    }
    context->shell = value;
    *said = name + "=" + value + ": the commands of the lines after it run as " + value + " -c \"COMMAND\"";
    return true;
}

// RANDOM_DELAY= (minutes, 0 for none): a Random-delay row of the events of
// the lines after it.
bool random_delay_setting(const std::string& name, const std::string& value, crontab_context* context,
                          std::string* said) {
    char* values[] = {const_cast<char*>(value.c_str())};
    std::string text, error;
    if (value == "0") {
        context->random_delay.clear();
        *said = name + "=0: no Random-delay row for the events of the lines after it";
        return true;
    }
    if (!flow_text(EXTRA_RANDOM_DELAY, values, 1, &text, &error)) {
        *said = name + "=" + value + ": " + error;
        return false;
    }
    context->random_delay = text;
    *said = name + "=" + value + ": a Random-delay row of the events of the lines after it";
    return true;
}

const cron_setting cron_settings[] = {
    {"CRON_TZ", zone_setting},
    {"TZ", zone_setting},
    {"SHELL", shell_setting},
    {"MAILTO", no_skedo_form},
    {"RANDOM_DELAY", random_delay_setting},
};

}  // namespace

bool crontab_apply_setting(const std::string& name, const std::string& value, crontab_context* context,
                           std::string* said) {
    for (const cron_setting& setting : cron_settings)
        if (name == setting.name) return setting.apply(name, value, context, said);
    context->environment.push_back(name + "=" + value);
    *said = name + "=" + value + ": an Environment row of the events of the lines after it";
    return true;
}

// The directory and environment a run's program starts with.
#include "agent/run_world.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The base every program gets of the agent's environment: who and where the
// user is, the language and zone, and what desktop programs and
// notifications need. Nothing else of whatever started the agent (a
// terminal's, make's or systemd's own variables) reaches a program, so that
// it runs alike under make run, a shell and the user unit.
bool is_base_variable(const std::string& name) {
    static const char* const NAMES[] = {
        "HOME", "USER", "LOGNAME", "SHELL",           "PATH",
        "LANG", "TZ",   "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
    for (const char* n : NAMES)
        if (name == n) return true;
    return name.compare(0, 3, "LC_") == 0 || name.compare(0, 4, "XDG_") == 0;
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The agent's value of a variable, or null.
const char* agent_value(const char* const* agent_environment, const std::string& name) {
    for (const char* const* at = agent_environment; at != nullptr && *at != nullptr; ++at)
        if (std::strncmp(*at, name.c_str(), name.size()) == 0 && (*at)[name.size()] == '=')
            return *at + name.size() + 1;
    return nullptr;
}

// Sets (or with value null, removes) a variable, keeping the order of the rest.
void put_variable(std::vector<std::string>* variables, const std::string& name, const char* value) {
    for (auto at = variables->begin(); at != variables->end(); ++at) {
        if (name_of(*at) != name) continue;
        if (value == nullptr) {
            variables->erase(at);
        } else {
            *at = name + "=" + value;
        }
        return;
    }
    if (value != nullptr) variables->push_back(name + "=" + value);
}

}  // namespace

std::string run_directory(const event* ev, const char* home) {
    const char* directory = ev->has_extras ? event_world_of(ev).directory : nullptr;
    if (directory == nullptr || std::strcmp(directory, "~") == 0) return home;
    if (directory[0] == '~') return std::string(home) + (directory + 1);
    return directory;
}

std::string run_iso_time(time_value t, int32_t east) {
    const broken_time b = calendar_time(t + east);
    const int32_t offset = east < 0 ? -east : east;
    char text[96];  // room for any field the compiler sees
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", b.year + 1900, b.month + 1,
                  b.day_of_month, b.hours, b.minutes, b.seconds, east < 0 ? '-' : '+', int(offset / 3600),
                  int(offset / 60 % 60));
    return text;
}

std::string run_environment(const event* ev, const char* const* agent_environment, const run_facts& facts,
                            const run_user& user) {
    std::vector<std::string> variables;
    for (const char* const* at = agent_environment; at != nullptr && *at != nullptr; ++at) {
        const std::string entry = *at;
        if (entry.find('=') != std::string::npos && is_base_variable(name_of(entry)))
            variables.push_back(entry);
    }
    // Who the user is, also when the agent was started without it.
    const std::pair<const char*, const char*> fallbacks[] = {{"HOME", user.home},
                                                             {"USER", user.name},
                                                             {"LOGNAME", user.name},
                                                             {"SHELL", "/bin/sh"},
                                                             {"PATH", RUN_DEFAULT_PATH}};
    for (const auto& [name, value] : fallbacks)
        if (agent_value(agent_environment, name) == nullptr && value != nullptr)
            put_variable(&variables, name, value);
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        if (row.kind != EXTRA_ENVIRONMENT) continue;
        const std::string text = row.text;
        if (text[0] == '-')
            put_variable(&variables, text.substr(1), nullptr);
        else if (text[0] == '+')  // one more of the agent's variables, when it has it
            put_variable(&variables, text.substr(1), agent_value(agent_environment, text.substr(1)));
        else
            put_variable(&variables, name_of(text), row.text + text.find('=') + 1);
    }
    put_variable(&variables, "SKEDO_EVENT", facts.name);
    // A run by hand is due in the minute it was asked for.
    const time_value minute = facts.due - ((facts.due % 60) + 60) % 60;
    put_variable(&variables, "SKEDO_DUE", run_iso_time(minute, facts.due_east).c_str());
    if (facts.run_id >= 0) put_variable(&variables, "SKEDO_RUN", std::to_string(facts.run_id).c_str());
    put_variable(&variables, "SKEDO_MANUAL", facts.manual ? "1" : nullptr);
    std::string block;
    for (const std::string& v : variables) block.append(v).push_back('\0');
    block.push_back('\0');
    return block;
}

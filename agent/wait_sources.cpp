// The sources of the Wait-for rows. The values read from the bus are kept
// until a PropertiesChanged or NameOwnerChanged signal says they may have
// changed; a service that does not answer counts as absent, and the file
// system answers instead. A command probe runs as a watched child at most
// once a minute per event; its last exit says whether its row holds.
#include "agent/wait_sources.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "agent/run_world.h"
#include "agent/scheduler.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "event/flow_rows.h"

namespace {

constexpr uint64_t BUS_CALL_TIMEOUT_US = 1000000;  // a service that hangs holds the loop no longer
constexpr time_value PROBE_EVERY = 60;
constexpr uint32_t NM_CONNECTIVITY_FULL = 4;
constexpr uint32_t NM_STATE_CONNECTED_GLOBAL = 70;

sd_bus* bus = nullptr;
bool bus_tried = false;

// What the bus said; -1: not asked since the last change, -2: no answer.
struct bus_values {
    int on_battery = -1;
    int online = -1;  // NetworkManager's connectivity is full
    int idle = -1;
    uint64_t idle_since_us = 0;  // realtime microseconds
};
bus_values values;

int on_signal(sd_bus_message*, void*, sd_bus_error*) {
    values = bus_values{};
    schedule_changed_outside();
    return 0;
}

bool open_bus() {
    if (bus_tried) return bus != nullptr;
    bus_tried = true;
    if (sd_bus_open_system(&bus) < 0) {
        bus = nullptr;
        return false;
    }
    sd_bus_set_method_call_timeout(bus, BUS_CALL_TIMEOUT_US);
    // Connected first, so that each match is in place when its call returns
    // (on a bus still connecting they would be sent later), before any value is read.
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0 ||
        sd_bus_match_signal(bus, nullptr, nullptr, nullptr, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", on_signal, nullptr) < 0 ||
        sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", on_signal, nullptr) < 0) {
        bus = sd_bus_flush_close_unref(bus);
        return false;
    }
    return true;
}

void close_bus() {
    bus = sd_bus_flush_close_unref(bus);
    bus_tried = false;
    values = bus_values{};
}

// A boolean or u32 property, or -2 when the service does not answer.
int bus_number(const char* service, const char* path, const char* interface, const char* property,
               char type) {
    if (!open_bus()) return -2;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = -2;
    if (type == 'b') {
        int value = 0;
        if (sd_bus_get_property_trivial(bus, service, path, interface, property, &error, 'b', &value) >= 0)
            result = value != 0;
    } else {
        uint32_t value = 0;
        if (sd_bus_get_property_trivial(bus, service, path, interface, property, &error, 'u', &value) >= 0)
            result = int(std::min<uint32_t>(value, 1000));
    }
    sd_bus_error_free(&error);
    return result;
}

std::string sysfs_root() {
    const char* root = std::getenv("SKEDO_SYSFS_ROOT");
    return root != nullptr && root[0] == '/' ? root : "/sys";
}

std::string first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Mains (or USB) power online, or no battery of the machine's own at all.
bool sysfs_ac_power() {
    std::error_code error;
    bool battery = false;
    for (const auto& supply :
         std::filesystem::directory_iterator(sysfs_root() + "/class/power_supply", error)) {
        const std::string type = first_line(supply.path() / "type");
        if (first_line(supply.path() / "scope") == "Device") continue;  // a mouse's, a keyboard's
        if ((type == "Mains" || type == "USB") && first_line(supply.path() / "online") == "1") return true;
        battery = battery || type == "Battery";
    }
    return !battery;
}

// A default route that is up, from the kernel's routing table.
bool default_route() {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway;
        unsigned flags = 0;
        fields >> interface >> destination >> gateway >> std::hex >> flags;
        if (destination == "00000000" && (flags & 1) != 0) return true;
    }
    return false;
}

bool ac_power() {
    if (values.on_battery == -1)
        values.on_battery = bus_number("org.freedesktop.UPower", "/org/freedesktop/UPower",
                                       "org.freedesktop.UPower", "OnBattery", 'b');
    return values.on_battery >= 0 ? values.on_battery == 0 : sysfs_ac_power();
}

bool network() {
    if (values.online == -1) {
        const char* nm = "org.freedesktop.NetworkManager";
        const int connectivity = bus_number(nm, "/org/freedesktop/NetworkManager", nm, "Connectivity", 'u');
        const int state =
            connectivity == 0 ? bus_number(nm, "/org/freedesktop/NetworkManager", nm, "State", 'u') : -2;
        values.online = connectivity < 0    ? -2
                        : connectivity == 0 ? (state >= int(NM_STATE_CONNECTED_GLOBAL) ? 1 : 0)
                                            : connectivity == int(NM_CONNECTIVITY_FULL);
    }
    return values.online >= 0 ? values.online == 1 : default_route();
}

// Idle for at least `minutes` by logind's hint; never without logind.
bool idle_for(int minutes, time_value now) {
    if (values.idle == -1) {
        const char* login = "org.freedesktop.login1";
        values.idle =
            bus_number(login, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "IdleHint", 'b');
        if (values.idle == 1) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            uint64_t since = 0;
            if (sd_bus_get_property_trivial(bus, login, "/org/freedesktop/login1",
                                            "org.freedesktop.login1.Manager", "IdleSinceHint", &error, 't',
                                            &since) >= 0)
                values.idle_since_us = since;
            sd_bus_error_free(&error);
        }
    }
    if (values.idle != 1) return false;
    return now - time_value(values.idle_since_us / 1000000) >= 60 * time_value(minutes);
}

// ---- Command probes ----------------------------------------------------------------------

struct probe {
    program_child child;
    time_value started = 0;
    int last = -1;  // -1: not ended yet; 0: it succeeded; 1: it did not
};
std::map<std::string, probe> probes;  // by event name and command

void on_probe_end(void* data) {
    auto* p = static_cast<probe*>(data);
    exec_result result{};
    if (svc_reap_program(&p->child, &result) == EAGAIN) return;
    p->last = result.termination == 0 && result.exit_code == 0 ? 0 : 1;
    p->child = program_child{};
    schedule_changed();
}

// Starts the probe when it has not run for a minute; false while it has not
// yet succeeded.
bool probe_holds(const event* ev, const std::string& command, time_value now) {
    probe& p = probes[std::string(event_name_of(ev)) + '\0' + command];
    if (p.child.pid < 0 && now - p.started >= PROBE_EVERY) {
        const std::vector<std::string> words = svc_split_arguments(command.c_str());
        if (words.empty()) return false;
        const std::string arguments =
            words[0] + '\0' + command.substr(command.find(words[0]) + words[0].size()) + '\0';
        const run_facts facts{event_name_of(ev), now, 0, 0, false};
        const std::string environment =
            run_environment(ev, svc_environment(), facts, {svc_home_directory(), svc_user_name()});
        const std::string directory = run_directory(ev, svc_home_directory());
        const program_start start{words[0].c_str(), arguments.c_str(), environment.c_str(),
                                  directory.c_str()};
        char fail_name[EVENT_TEXT_SIZE];
        p.started = now;
        program_launch* launch = nullptr;
        if (svc_begin_program(start, &launch, fail_name, sizeof fail_name) != 0 ||
            svc_finish_program(launch, &p.child, fail_name, sizeof fail_name) != 0) {
            p.child = program_child{};
            p.last = 1;
        } else {
            svc_close_output(&p.child);
        }
    }
    return p.last == 0;
}

}  // namespace

std::string wait_unmet(const event* ev, time_value now, std::string* missing) {
    if (!ev->has_extras) return "";
    for (const flow_wait& wait : event_flow_of(ev).waits) {
        std::string words, gone;
        switch (wait.kind) {
            case WAIT_AC_POWER:
                if (!ac_power()) words = "AC power", gone = "no AC power";
                break;
            case WAIT_NETWORK:
                if (!network()) words = "the network", gone = "no network";
                break;
            case WAIT_IDLE:
                if (!idle_for(wait.idle_minutes, now))
                    words = std::to_string(wait.idle_minutes) + " min idle",
                    gone = "not " + std::to_string(wait.idle_minutes) + " min idle";
                break;
            case WAIT_COMMAND:
                if (!probe_holds(ev, wait.command, now))
                    words = "\"" + wait.command + "\" to succeed",
                    gone = "\"" + wait.command + "\" did not succeed";
                break;
        }
        if (words.empty()) continue;
        if (missing != nullptr) *missing = gone;
        return words;
    }
    return "";
}

void wait_sources_take() {
    if (bus == nullptr) return;
    int processed;
    while ((processed = sd_bus_process(bus, nullptr)) > 0) {}
    if (processed < 0) close_bus();
}

void wait_sources(loop_sources& sources) {
    for (auto& [key, p] : probes)
        if (p.child.pidfd >= 0) sources.push_back({p.child.pidfd, on_probe_end, &p});
    // A call may have read signals that the descriptor no longer shows.
    wait_sources_take();
    if (bus == nullptr) return;
    const int events = sd_bus_get_events(bus);
    sources.push_back({sd_bus_get_fd(bus), [](void*) { wait_sources_take(); }, nullptr,
                       short(events > 0 ? events : POLLIN)});
}

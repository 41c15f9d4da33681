// Wait-for through the real agent on the test clock, with python-dbusmock's
// UPower, NetworkManager and logind on a private system bus and a power
// supply tree of the test's own: an event waits at its minute, holding no
// slot, and starts when its condition comes to hold; it is skipped with its
// reason at its deadline; a device's battery is no battery of the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_skedo.h"
#include "support/agent_process.h"
#include "support/test_clock.h"

namespace {

// Runs the real agent against a private bus, mocked services and a made-up power supply tree.
// SetUp starts the bus and leaves its address in `address`, which the mocks, bus_send and the
// agent all use. A test then brings its services or supplies into the state it wants, calls
// start_agent, adds events at minute_ahead and sets the clock to that minute. Whether an event ran
// is read from the file its action writes, and why it did not from skedo's status or the log.
class WaitFor : public ::testing::Test {
  protected:
    // Must stay the first member: the agent, the clock and the sysfs path are all initialised from
    // it.
    agent_home home;
    agent_process agent{home};
    test_clock clock{home};
    std::vector<pid_t> children;  // the bus first, then its services
    std::string address;
    std::string sysfs = home.root + "/sys";

    void SetUp() override {
        // Asks the same interpreter that mock starts later, since another Python on the path might
        // have other modules. After a skip the test body does not run.
        if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0 ||
            !std::filesystem::exists("/usr/bin/dbus-daemon") ||
            !std::filesystem::exists("/usr/bin/dbus-send"))
            GTEST_SKIP() << "python3-dbusmock or dbus-daemon is not installed";
        const std::string out = home.root + "/bus.out";
        // The daemon takes the session configuration, under which an ordinary user may own names
        // such as org.freedesktop.UPower; it becomes the system bus only through
        // DBUS_SYSTEM_BUS_ADDRESS. With --nofork the pid kept here is the daemon's own, which
        // TearDown needs to stop it.
        children.push_back(spawn_in_home(home, "/usr/bin/dbus-daemon",
                                         {"--session", "--nofork", "--print-address=1"}, {}, "/dev/null", out,
                                         home.root + "/bus.err"));
        // Waits for the newline and not just for some text, so that a half-written address is
        // never taken.
        ASSERT_TRUE(wait_until([&] { return read_text_file(out).find('\n') != std::string::npos; }));
        address = read_text_file(out).substr(0, read_text_file(out).find('\n'));
        std::filesystem::create_directories(sysfs + "/class/power_supply");
    }
    void TearDown() override {
        // Backwards, so the services end before the bus they are connected to. Each is waited for
        // before the next is signalled, which also leaves no zombies; after a skip the list is
        // empty and nothing happens.
        for (auto pid = children.rbegin(); pid != children.rend(); ++pid) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
        }
    }
    // A dbus-send on the private system bus; true when it succeeded.
    bool bus_send(const std::string& arguments) {
        // --print-reply makes dbus-send wait for the answer, so an error reply or an absent
        // service shows in the exit status. The address is quoted for the shell, but `arguments`
        // is not: it is split at spaces, so no single value may contain one.
        return std::system(("DBUS_SYSTEM_BUS_ADDRESS='" + address + "' dbus-send --system --print-reply " +
                            arguments + " >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    // Starts a dbusmock template as the service `name` and waits until it answers.
    void mock(const std::string& template_name, const std::string& name) {
        // The pid is recorded before the wait below, so TearDown ends the process even if the
        // service never answers.
        children.push_back(spawn_in_home(
            home, "/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", template_name},
            {"DBUS_SYSTEM_BUS_ADDRESS=" + address}, "/dev/null", home.root + "/" + template_name + ".out",
            home.root + "/" + template_name + ".err"));
        ASSERT_TRUE(wait_until(
            [&] { return bus_send("--dest=" + name + " / org.freedesktop.DBus.Peer.Ping"); }, 20000))
            << read_text_file(home.root + "/" + template_name + ".err");
    }
    void set_property(const std::string& name, const std::string& path, const std::string& interface,
                      const std::string& property, const std::string& value) {
        // `value` brings its own type: "boolean:true" becomes "variant:boolean:true", the form
        // Properties.Set needs.
        ASSERT_TRUE(bus_send("--dest=" + name + " " + path + " org.freedesktop.DBus.Properties.Set string:" +
                             interface + " string:" + property + " variant:" + value));
    }
    void supply(const std::string& name, const std::string& type, const std::string& scope,
                const std::string& online) {
        const std::string dir = sysfs + "/class/power_supply/" + name;
        std::filesystem::create_directories(dir);
        write_text_file(dir + "/type", type + "\n");
        // An empty scope or online means that the file is left out, not written empty. A second
        // call for the same name rewrites the files it is given values for and leaves the others
        // as they were.
        if (!scope.empty()) write_text_file(dir + "/scope", scope + "\n");
        if (!online.empty()) write_text_file(dir + "/online", online + "\n");
    }
    void start_agent() {
        // One job slot, so an event that held it while waiting would keep the others from running.
        // The variables point the agent at the test's clock, bus and power supplies instead of the
        // machine's.
        ASSERT_TRUE(agent.start(
            {"/JOBS=1"}, {clock.env(), "DBUS_SYSTEM_BUS_ADDRESS=" + address, "SKEDO_SYSFS_ROOT=" + sysfs}))
            << agent.stderr_text();
    }
    skedo_result skedo(const std::vector<std::string>& arguments, const std::string& input = "") {
        return run_skedo(home, arguments, input);
    }
    // An event at `minute` that notes its runs in NAME.runs, with the rows given.
    void add_at(const std::string& name, std::time_t minute, const std::string& rows) {
        const std::string action = home.root + "/note.sh";
        // One script serves all events: the name comes from SKEDO_EVENT at run time, and `ran`
        // looks for the file it makes.
        write_text_file(action, "#!/bin/sh\necho run >> \"$HOME/$SKEDO_EVENT.runs\"\n");
        std::filesystem::permissions(action, std::filesystem::perms::owner_all);
        // Hour and minute are taken in UTC, as in hour_minute: 52260 seconds into a day gives
        // 52260 / 3600 = 14 and 871 % 60 = 31, so 14:31.
        const skedo_result r = skedo({"add"}, "Event: " + name + "\nAction-spec: \"" + action +
                                                  "\"\nHour: " + std::to_string(minute / 3600 % 24) +
                                                  "\nMin: " + std::to_string(minute / 60 % 60) + "\n" + rows);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    bool ran(const std::string& name) { return std::filesystem::exists(home.root + "/" + name + ".runs"); }
    // Between one and two minutes ahead, always on a full minute, which leaves time to add events
    // before they are due: at 14:20:30 it gives 14:22:00.
    std::time_t minute_ahead() const { return (clock.now() / 60 + 2) * 60; }
    static std::string hour_minute(std::time_t t) {
        char text[8];
        std::strftime(text, sizeof text, "%H:%M", gmtime(&t));
        return text;
    }
};

// Each condition: the event waits at its minute, another due then runs in
// the one slot meanwhile, and it starts once the service says it holds.
TEST_F(WaitFor, AnEventWaitsHoldingNoSlotAndStartsWhenItsConditionHolds) {
    // The template name also serves as the event's name. `after` is applied in order: for logind
    // the idle-since time is set before the idle hint, so the hint never turns true beside an old
    // time.
    const struct {
        const char* row;
        const char* words;
        const char* template_name;
        const char* service;
        const char* path;
        const char* interface;
        std::vector<std::pair<std::string, std::string>> before, after;  // properties: name, value
    } cases[] = {
        {"ac-power",
         "AC power",
         "upower",
         "org.freedesktop.UPower",
         "/org/freedesktop/UPower",
         "org.freedesktop.UPower",
         {{"OnBattery", "boolean:true"}},
         {{"OnBattery", "boolean:false"}}},
        {"network",
         "the network",
         "networkmanager",
         "org.freedesktop.NetworkManager",
         "/org/freedesktop/NetworkManager",
         "org.freedesktop.NetworkManager",
         {{"Connectivity", "uint32:1"}},
         {{"Connectivity", "uint32:4"}}},
        {"idle 10",
         "10 min idle",
         "logind",
         "org.freedesktop.login1",
         "/org/freedesktop/login1",
         "org.freedesktop.login1.Manager",
         {{"IdleHint", "boolean:false"}},
         {{"IdleSinceHint", "uint64:1000000"}, {"IdleHint", "boolean:true"}}},
    };
    for (const auto& c : cases) mock(c.template_name, c.service);
    // Every condition is made false before the agent starts, so none can be found to hold at the
    // due minute.
    for (const auto& c : cases)
        for (const auto& [property, value] : c.before)
            set_property(c.service, c.path, c.interface, property, value);
    start_agent();
    const std::time_t minute = minute_ahead();
    for (const auto& c : cases)
        add_at(c.template_name, minute, std::string("Wait-for: ") + c.row + "\nDeadline: 30\n");
    add_at("other", minute, "");
    clock.set(minute);
    // "other" is due at the same minute without a condition. Its run shows that the minute was
    // reached and that the waiting events left the only slot free.
    ASSERT_TRUE(wait_until([&] { return ran("other"); })) << agent.home.log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const std::string status = skedo({"status", c.template_name}).out;
        EXPECT_NE(status.find(std::string("waiting for ") + c.words + " since " + hour_minute(minute)),
                  std::string::npos)
            << status;
        EXPECT_FALSE(ran(c.template_name));
        // Conditions come to hold one case at a time, so the later events must still be waiting
        // when their turn comes. The clock is not set again: the change of the property is what
        // starts the event.
        for (const auto& [property, value] : c.after)
            set_property(c.service, c.path, c.interface, property, value);
        ASSERT_TRUE(wait_until([&] { return ran(c.template_name); })) << agent.home.log();
    }
}

TEST_F(WaitFor, AtItsDeadlineItIsSkippedWithItsReason) {
    mock("upower", "org.freedesktop.UPower");
    set_property("org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery",
                 "boolean:true");
    start_agent();
    const std::time_t minute = minute_ahead();
    add_at("backup", minute, "Wait-for: ac-power\nDeadline: 5\n");
    clock.set(minute);
    // The wait must have begun before the clock jumps; otherwise the event could be passed over as
    // late without ever having waited.
    ASSERT_TRUE(wait_until([&] {
        return skedo({"status", "backup"}).out.find("waiting for AC power") != std::string::npos;
    }));
    // One minute past the deadline: due at 14:22 with 5 minutes allowed, the clock now says 14:28.
    clock.set(minute + 6 * 60);
    ASSERT_TRUE(wait_until([&] {
        return home.log().find(": no AC power before its deadline") != std::string::npos;
    })) << home.log();
    EXPECT_NE(home.log().find("Skipped \"backup\""), std::string::npos);
    EXPECT_FALSE(ran("backup"));
}

// Without UPower the power supplies say: a mouse's battery is none of the
// machine's, and a laptop's waits until its mains supply is online.
TEST_F(WaitFor, WithoutUPowerADevicesBatteryIsIgnored) {
    // No mock is started here, so the bus has no UPower. The only supply is a battery of scope
    // "Device", which must not keep the event waiting.
    supply("hidpp_battery_0", "Battery", "Device", "");
    start_agent();
    const std::time_t minute = minute_ahead();
    add_at("mouse", minute, "Wait-for: ac-power\n");
    clock.set(minute);
    ASSERT_TRUE(wait_until([&] { return ran("mouse"); })) << home.log();
    // Added while the agent runs: a battery without a scope file counts as the machine's own, and
    // the mains supply is offline, so the same condition now fails.
    supply("BAT0", "Battery", "", "");
    supply("AC", "Mains", "", "0");
    // Computed anew, since the clock has already been set to the first minute.
    const std::time_t later = minute_ahead();
    add_at("laptop", later, "Wait-for: ac-power\n");
    clock.set(later);
    ASSERT_TRUE(wait_until([&] {
        return skedo({"status", "laptop"}).out.find("waiting for AC power") != std::string::npos;
    }));
    supply("AC", "Mains", "", "1");
    // Half a minute on, still inside the minute the event was due.
    clock.set(later + 30);
    ASSERT_TRUE(wait_until([&] { return ran("laptop"); })) << home.log();
}

}  // namespace

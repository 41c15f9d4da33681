// skedoua --tray against a real tray: Debian's trayer (an XEmbed tray) on
// Xvfb, with a private session bus, and the program on the X server (the xcb
// platform). The icon docks in the tray, the menu's next run follows an add
// by another client, and a click on the icon opens the window. A picture of
// the docked tray with its menu goes to SKEDO_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <regex>
#include <string>

#include "client/agent_client.h"
#include "common/os2svc_internal.h"
#include "session_programs.h"
#include "support/agent_process.h"
#include "support/test_clock.h"
#include "ua/tray.h"
#include "ua_harness.h"

namespace {

using session::first_line_of;
using session::have;
using session::output_of;
using session::start_program;

// Monday 2 March 2026 at 10:00 UTC, for the agent and this process alike, so
// that the picture's next run stays the same.
constexpr std::time_t TRAY_INSTANT = 1772445600;

// Where the tray shows the program's icon: the window of class skedoua
// inside trayer's panel, as xwininfo prints it ("22x22+1001+1" with the
// position on the screen); empty while it is not docked.
struct docked_icon {
    int width = 0, height = 0, x = 0, y = 0;
};

docked_icon icon_in_tray() {
    const std::string tree = output_of("xwininfo -root -tree 2>/dev/null");
    const std::size_t panel = tree.find("(\"panel\" \"trayer\")");
    if (panel == std::string::npos) return {};
    static const std::regex icon(
        "\"skedoua\": \\(\"skedoua\" "
        "\"skedoua\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(\\d+)\\+(\\d+)");
    std::smatch m;
    const std::string after = tree.substr(panel);
    if (!std::regex_search(after, m, icon)) return {};
    return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

QMenu* tray_menu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(w);
            menu && menu->parent() == nullptr && menu->actions().size() == 3)
            return menu;
    return nullptr;
}

std::string next_item() {
    QMenu* menu = tray_menu();
    return menu ? menu->actions()[1]->text().toStdString() : "";
}

void add_event(const char* name, int hour) {
    event_reset();
    event_name(name);
    event_action("true");
    event_hour(hour);
    event_minute(0);
    const owned<event> ev = event_make();
    ASSERT_EQ(agent_add(ev.get()), 1) << name;
}

class TrayDocked : public ::testing::Test {
  protected:
    agent_home home;
    home_env env{home};
    agent_process agent{home};
    test_clock clock{home};
    pid_t bus = -1, display = -1, tray = -1;

    void SetUp() override {
        for (const char* program : {"dbus-daemon", "Xvfb", "trayer", "xwininfo", "xdotool"})
            if (!have(program)) GTEST_SKIP() << program << " is not installed";
        const std::string address =
            first_line_of({"dbus-daemon", "--session", "--nofork", "--print-address"}, &bus);
        ASSERT_FALSE(address.empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        const std::string number = first_line_of(
            {"Xvfb", "-nolisten", "tcp", "-screen", "0", "800x600x24", "-displayfd", "1"}, &display);
        ASSERT_FALSE(number.empty());
        setenv("DISPLAY", (":" + number).c_str(), 1);
        tray = start_program({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "24", "--transparent", "false", "--SetDockType", "true"},
                             -1);
        // The tray is a program of its own: on a loaded machine its window may take a while.
        ASSERT_TRUE(wait_until(
            [] {
                return output_of("xwininfo -root -tree 2>/dev/null").find("\"trayer\")") != std::string::npos;
            },
            30000));
        clock.set(TRAY_INSTANT);
        setenv("SKEDO_CLOCK_FILE", clock.path.c_str(), 1);
        svc_clock_shift_reread(-1);
        start_windows("xcb");
        ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
        add_event("Backup home", 18);
    }
    void TearDown() override {
        unsetenv("SKEDO_CLOCK_FILE");
        svc_clock_shift_reread(-1);
        for (pid_t pid : {tray, display, bus}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST_F(TrayDocked, TheIconDocksItsMenuFollowsAndAClickOpensTheWindow) {
    docked_icon icon;
    std::string before, after;
    bool hidden_at_start = false;
    ua_driver driver(60000);
    driver.then([&] { return (icon = icon_in_tray()).width > 0 && next_item().rfind("Next: ", 0) == 0; })
        .act([&] {
            hidden_at_start = !win_is_window_visible(main_window);
            before = next_item();
            add_event("Clean tmp", 12);
        })
        .then([] { return next_item().find("Clean tmp") != std::string::npos; })
        .act([&] {
            after = next_item();
            // The picture: the tray at the screen's top right, its menu open under the icon.
            tray_menu()->popup(QPoint(icon.x, icon.y + icon.height));
        })
        .then([] { return tray_menu()->isVisible(); })
        .act([&] {
            QScreen* screen = QGuiApplication::primaryScreen();
            const QRect menu = tray_menu()->geometry();
            const int left = std::min(menu.left(), icon.x) - 8;
            const QPixmap shot =
                screen->grabWindow(0, left, 0, screen->geometry().width() - left, menu.bottom() + 8);
            if (const char* dir = std::getenv("SKEDO_SCREENSHOT_DIR")) {
                EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/skedoua-docked-tray.png", "PNG"));
            }
            tray_menu()->hide();
        })
        .act([&] {
            const std::string click = "xdotool mousemove " + std::to_string(icon.x + icon.width / 2) + " " +
                                      std::to_string(icon.y + icon.height / 2) + " click 1";
            EXPECT_EQ(std::system(click.c_str()), 0);
        })
        .then([] { return win_is_window_visible(main_window); })
        .act([] { win_post_msg(HWND_NONE, WM_QUIT, 0, 0); });
    under_ua_frame([] { ua_tray_main(); });
    EXPECT_TRUE(driver.done() && !driver.timed_out) << before << " / " << after;
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(icon.width, 22);
    EXPECT_TRUE(hidden_at_start);
    EXPECT_EQ(before, "Next: Backup home, Mon 2026-03-02 18:00");
    EXPECT_EQ(after, "Next: Clean tmp, Mon 2026-03-02 12:00");
}

}  // namespace

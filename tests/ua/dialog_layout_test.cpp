// The two dialogs as the templates place them: every control inside its
// dialog, no two controls on top of each other, every text whole; and
// pictures of both, taken from the running program against a real agent.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "client/agent_client.h"
#include "client/agent_runs.h"
#include "common/os2svc_internal.h"
#include "support/agent_process.h"
#include "support/test_clock.h"
#include "ua/tray.h"
#include "ua_harness.h"

namespace {

// The pictures' instant, inside the examples' years, so that they show the
// same runs whenever they are made.
const std::time_t PICTURE_TIME = utc(2026, 6, 15, 9, 0);

// The width a control needs to show its whole text, or 0 for one without text.
int needed_width(QWidget* w) {
    QFontMetrics fm = w->fontMetrics();
    QStyle* style = w->style();
    if (auto* box = qobject_cast<QCheckBox*>(w))
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) +
               fm.horizontalAdvance(box->text());
    if (auto* button = qobject_cast<QPushButton*>(w))
        return fm.horizontalAdvance(button->text()) +
               2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->wordWrap()) return fm.horizontalAdvance(label->text());
        int widest = 0;  // a wrapping text needs room for its longest word
        for (const QString& word : label->text().split(' '))
            widest = std::max(widest, fm.horizontalAdvance(word));
        return widest;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return fm.horizontalAdvance(group->title()) + 2 * fm.averageCharWidth();
    return 0;
}

// The height below which a line of the control's text is cut.
int needed_height(QWidget* w) {
    if (qobject_cast<QLineEdit*>(w)) return w->sizeHint().height();
    if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
        return label->text().isEmpty() ? 0 : label->heightForWidth(label->width());
    if (qobject_cast<QGroupBox*>(w) || needed_width(w) > 0) return w->fontMetrics().height();
    return 0;
}

std::string describe(window_handle h) {
    char text[100];
    win_query_window_text(h, 99, text);
    return "control " + std::to_string(win_query_window_id(h)) + " \"" + text + "\"";
}

// Whether the template itself lets two controls overlap (the year list's Del
// button reaches into the list by two units).
bool overlap_in_template(const dialog_template& t, int16_t a, int16_t b) {
    auto find = [&](int16_t id) {
        for (int i = 1; i < t.count; ++i)
            if (t.items[i].id == id) return QRect(t.items[i].x, t.items[i].y, t.items[i].cx, t.items[i].cy);
        return QRect();
    };
    return a != -1 && b != -1 && find(a).intersects(find(b));
}

// Checks every visible control below `parent` in the window table.
void check_layout(window_handle parent, const dialog_template& t) {
    QWidget* area = pm_widget(parent);
    std::vector<window_handle> shown;
    for (window_handle h = pm_next_child(parent, 0); h != HWND_NONE; h = pm_next_child(parent, h)) {
        QWidget* w = pm_widget(h);
        if (w->isHidden()) continue;
        EXPECT_TRUE(area->rect().contains(w->geometry())) << describe(h) << " leaves its dialog";
        EXPECT_GE(w->width(), needed_width(w)) << describe(h) << " cuts its text";
        EXPECT_GE(w->height(), needed_height(w)) << describe(h) << " is too low for its text";
        if (!qobject_cast<QGroupBox*>(w)) shown.push_back(h);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(
                pm_widget(shown[i])->geometry().intersects(pm_widget(shown[j])->geometry()) &&
                !overlap_in_template(t, win_query_window_id(shown[i]), win_query_window_id(shown[j])))
                << describe(shown[i]) << " covers " << describe(shown[j]);
}

class DialogLayout : public ::testing::Test {
  protected:
    void SetUp() override { start_windows(); }
    void TearDown() override { win_terminate(); }
};

TEST_F(DialogLayout, MainWindowShowsEveryControlWhole) {
    win_register_class(MAIN_CLASS, MAIN_WINPROC, 0, 0);
    main_window = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, DLG_MAIN);
    ASSERT_NE(main_window, HWND_NONE);
    EXPECT_EQ(pm_widget(main_window)->windowTitle(), "SKEDO UA");
    check_layout(main_client(), main_dialog);
}

TEST_F(DialogLayout, EventDialogShowsEveryControlWholeInBothDayModes) {
    window_handle dialog = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, EVENT_WINPROC, 0, DLG_EVENT);
    ASSERT_NE(dialog, HWND_NONE);
    int controls = 0;
    for (window_handle h = pm_next_child(dialog, 0); h != HWND_NONE; h = pm_next_child(dialog, h)) ++controls;
    EXPECT_EQ(controls, event_dialog_template.count - 1);  // every control of the template
    check_layout(dialog, event_dialog_template);
    dlg_show_days(EV_WDAY_FIRST);
    check_layout(dialog, event_dialog_template);
}

// Long texts make the action and the directory grow: every control stays
// whole, inside the dialog, and clear of the others.
TEST_F(DialogLayout, EventDialogWithLongTextsShowsEveryControlWhole) {
    window_handle dialog = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, EVENT_WINPROC, 0, DLG_EVENT);
    ASSERT_NE(dialog, HWND_NONE);
    win_show_window(dialog, true);
    const int height = pm_widget(dialog)->height();
    std::string action = "/usr/bin/rsync -a --delete";
    while (action.size() < 4000) action += " /home/me/Documents/";
    ASSERT_TRUE(win_set_dlg_item_text(dialog, EV_ACTION, action.c_str()));
    ASSERT_TRUE(win_set_dlg_item_text(dialog, EV_DIRECTORY, ("/srv/" + std::string(300, 'd')).c_str()));
    EXPECT_GT(pm_widget(dialog)->height(), height);
    check_layout(dialog, event_dialog_template);
    dlg_show_days(EV_WDAY_FIRST);
    check_layout(dialog, event_dialog_template);
}

TEST_F(DialogLayout, HistoryWindowShowsEveryControlWhole) {
    window_handle history = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, DLG_HISTORY);
    ASSERT_NE(history, HWND_NONE);
    check_layout(history, history_dialog_template);
}

// Saves the window's picture as a PNG in SKEDO_SCREENSHOT_DIR (when set) and
// checks that something is drawn in it.
void picture(window_handle window, const char* file) {
    QPixmap shot = pm_widget(window)->grab();
    QImage image = shot.toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 2) << file << " is blank";
    if (const char* dir = std::getenv("SKEDO_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/" + file, "PNG")) << file;
    }
}

// The pictures are taken at one instant, Monday 2 March 2026 at 10:00 UTC,
// on the clock of the agent and of this process alike, so that taking them
// again draws the same dates.
constexpr std::time_t PICTURE_INSTANT = 1772445600;

struct picture_clock {
    test_clock clock;
    explicit picture_clock(const agent_home& home) : clock(home) {
        clock.set(PICTURE_INSTANT);
        setenv("SKEDO_CLOCK_FILE", clock.path.c_str(), 1);
        svc_clock_shift_reread(-1);
    }
    ~picture_clock() {
        unsetenv("SKEDO_CLOCK_FILE");
        svc_clock_shift_reread(-1);
    }
};

owned<event> example(const char* name, bool weekly) {
    event_reset();
    event_name(name);
    event_action("rsync -a /home/me \"/backup/my files\"");
    event_priority(2, 10);
    event_year(2025, 2027);
    event_month(0);
    event_month(6);
    if (weekly) {
        event_wday(0);
        event_wday(4);
        event_deadline(60);
        event_timeout(30);
    } else {
        event_mday(1);
        event_mday(15);
    }
    event_hour(2);
    event_hour(14);
    event_minute(30);
    return event_make();
}

// The pictures for the README: the list of a real agent, then Modify of the
// first event.
TEST_F(DialogLayout, PicturesOfBothDialogsFromTheRunningProgram) {
    agent_home home;
    home_env env{home};
    test_clock clock{home};
    clock.set(PICTURE_TIME);
    agent_process agent{home};
    picture_clock at{home};
    ASSERT_TRUE(agent.start({}, {at.clock.env()}));
    for (auto [name, weekly] :
         {std::pair{"Backup home", true}, {"clean tmp", false}, {"Rotate logs", false}}) {
        const owned<event> ev = example(name, weekly);
        ASSERT_EQ(agent_add(ev.get()), 1);
    }
    ua_driver driver;
    driver
        .then(
            [] { return win_is_window_visible(main_window) && items(main_client(), MAIN_LIST).size() == 3; })
        .act([] { choose(main_client(), MAIN_LIST, "Backup home"); })
        .act([] {
            picture(main_window, "skedoua-main.png");
            press(main_client(), MAIN_MODIFY);
        })
        .then([] { return win_is_window_visible(event_dialog); })
        .act([] {
            picture(event_dialog, "skedoua-event.png");
            press(event_dialog, EV_CANCEL);
        })
        .then([] { return !win_is_window_visible(event_dialog); })
        .act([] { pm_widget(main_window)->close(); });
    under_ua_frame([] { ua_main(); });
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(driver.boxes.empty());
}

// The tray's menu for the README, with the next run of a real agent. (The
// offscreen platform has no tray: the menu is shown on its own.)
TEST_F(DialogLayout, PictureOfTheTrayMenu) {
    agent_home home;
    home_env env{home};
    test_clock clock{home};
    clock.set(PICTURE_TIME);
    agent_process agent{home};
    picture_clock at{home};
    ASSERT_TRUE(agent.start({}, {at.clock.env()}));
    const owned<event> ev = example("Backup home", true);
    ASSERT_EQ(agent_add(ev.get()), 1);
    event_status st{};
    bool unavailable = false;
    ASSERT_EQ(agent_status("Backup home", &st, &unavailable), 1);
    win_register_class(MAIN_CLASS, MAIN_WINPROC, 0, 0);
    main_window = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, DLG_MAIN);
    tray_start(main_client());
    tray_show_next({st});
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->parent() == nullptr) menu = m;  // not the menu bar's
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    for (QAction* a : menu->actions()) texts.push_back(a->text().toStdString());
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Open");
    EXPECT_EQ(texts[1].rfind("Next: Backup home, ", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2], "Quit");
    menu->popup(QPoint(0, 0));
    QImage shot = menu->grab().toImage();
    EXPECT_GT(shot.width(), 0);
    if (const char* dir = std::getenv("SKEDO_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/skedoua-tray.png", "PNG"));
    }
    menu->hide();
    tray_stop();
    win_destroy_window(main_window);
    main_window = HWND_NONE;
}

}  // namespace

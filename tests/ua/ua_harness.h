// Driving the desktop program in its tests: the offscreen platform, the
// program's own error frame, real widgets found by control id, and a driver
// that acts from inside Qt's loop (while a modal dialog or box runs) and
// answers every message box with OK, keeping its title and text.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/conditions.h"
#include "ua/agent_jobs.h"
#include "ua/dialogs.h"
#include "ua/event_dialog.h"
#include "ua/main_window.h"
#include "ua/pm.h"
#include "ua/pm_qt.h"
#include "ua/pm_text_limit.h"

// Waits, bounded, until the request threads have nothing left of an earlier
// test, so that none of its requests reaches this test's agent.
inline void wait_for_idle_requests() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!jobs_idle() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The program keeps its windows' sizes in the user's settings: a test's go
// to a folder of this process, removed when it ends.
inline void keep_settings_apart() {
    static std::string folder;
    if (!folder.empty()) return;
    char name[] = "/tmp/skedoua-settings-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    folder = name;
    setenv("XDG_CONFIG_HOME", name, 1);
    std::atexit([] { std::filesystem::remove_all(folder); });
}

// Starts the window layer on the offscreen platform, or on another (Qt is
// made once per process, on the platform of the first call).
inline void start_windows(const char* platform = "offscreen") {
    keep_settings_apart();
    wait_for_idle_requests();
    setenv("QT_QPA_PLATFORM", platform, 1);
    win_initialize(0);
    win_create_msg_queue(0);
    main_window = event_listbox = owner_window = event_dialog = HWND_NONE;
    edit_event = nullptr;
}

// Runs `body` under the program's own intercepting frame, so that notes reach
// warn_error as they do in skedoua.
inline void under_ua_frame(const std::function<void()>& body) {
    if (ua_conditions == nullptr) {
        ua_conditions = condition_list_new(0, 1);
        set_catch_all(ua_conditions, 1, warn_error);
    }
    intercept_error([](void* b) { (*static_cast<const std::function<void()>*>(b))(); },
                    const_cast<std::function<void()>*>(&body), ua_conditions);
}

template <class W>
W* control(window_handle parent, int16_t id) {
    return dynamic_cast<W*>(pm_widget(win_window_from_id(parent, id)));
}

inline window_handle main_client() { return win_window_from_id(main_window, FID_CLIENT); }

inline void press(window_handle parent, int16_t id) { control<QAbstractButton>(parent, id)->click(); }

// Types into an entry field (one that grows too), or into the field of a
// combination box.
inline void type(window_handle parent, int16_t id, const char* text) {
    if (auto* combo = control<QComboBox>(parent, id))
        combo->setEditText(QString::fromUtf8(text));
    else if (QWidget* field = control<QWidget>(parent, id); pm_is_grow_field(field))
        pm_set_grow_field_text(field, QString::fromUtf8(text));
    else
        control<QLineEdit>(parent, id)->setText(QString::fromUtf8(text));
}

// The text of an entry field (one that grows too), of a combination box's
// field or of a multi-line entry field, every byte as the field holds it.
inline std::string field_text(window_handle parent, int16_t id) {
    if (auto* combo = control<QComboBox>(parent, id)) return combo->currentText().toStdString();
    if (auto* lines = control<limited_text_edit>(parent, id)) return lines->text().toStdString();
    return control<QLineEdit>(parent, id)->text().toStdString();
}

// The widget of a field that takes the keys: a combination box's own field.
inline QWidget* keys_of(window_handle parent, int16_t id) {
    if (auto* combo = control<QComboBox>(parent, id)) return combo->lineEdit();
    return control<QWidget>(parent, id);
}

// Selects the characters from `from` to `to` of any field, the cursor at `to`.
inline void select_text(window_handle parent, int16_t id, int from, int to) {
    QWidget* field = keys_of(parent, id);
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->setCursorPosition(from);
        line->cursorForward(true, to - from);
        return;
    }
    auto* lines = qobject_cast<QPlainTextEdit*>(field);
    QTextCursor cursor = lines->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    lines->setTextCursor(cursor);
}

// Pastes `text` into any field over its selection, as Ctrl+V does: through
// the clipboard and the key.
inline void paste_here(window_handle parent, int16_t id, const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(keys_of(parent, id), &key);
}

// Pastes `text` at the end of any field.
inline void paste(window_handle parent, int16_t id, const std::string& text) {
    const int end = int(QString::fromStdString(field_text(parent, id)).size());
    select_text(parent, id, end, end);
    paste_here(parent, id, text);
}

inline void tick(window_handle parent, int16_t id) { control<QAbstractButton>(parent, id)->setChecked(true); }

inline bool ticked(window_handle parent, int16_t id) {
    return control<QAbstractButton>(parent, id)->isChecked();
}

// The rows of a list box with columns, in the order shown.
inline QTreeWidgetItem* row_of(window_handle parent, int16_t id, const std::string& name) {
    auto* list = control<QTreeWidget>(parent, id);
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->text(0).toStdString() == name) return list->topLevelItem(row);
    return nullptr;
}

// The item texts (a list with columns: the first column) in the order shown.
inline std::vector<std::string> items(window_handle parent, int16_t id) {
    std::vector<std::string> out;
    if (auto* tree = control<QTreeWidget>(parent, id)) {
        for (int row = 0; row < tree->topLevelItemCount(); ++row)
            out.push_back(tree->topLevelItem(row)->text(0).toStdString());
        return out;
    }
    auto* list = control<QListWidget>(parent, id);
    for (int row = 0; row < list->count(); ++row) out.push_back(list->item(row)->text().toStdString());
    return out;
}

// Every column of a row of a list box with columns, apart by two blanks;
// the current row when `row` is -1, "" when there is none.
inline std::string row_text(window_handle parent, int16_t id, int row) {
    auto* tree = control<QTreeWidget>(parent, id);
    QTreeWidgetItem* item = row < 0 ? tree->currentItem() : tree->topLevelItem(row);
    if (item == nullptr) return "";
    QStringList cells;
    for (int c = 0; c < tree->columnCount(); ++c) cells << item->text(c);
    return cells.join(QStringLiteral("  ")).toStdString();
}

// Selects the item with that text as a click would; false when there is none.
inline bool choose(window_handle parent, int16_t id, const std::string& text) {
    if (control<QTreeWidget>(parent, id)) {
        QTreeWidgetItem* item = row_of(parent, id, text);
        if (item != nullptr) item->treeWidget()->setCurrentItem(item);
        return item != nullptr;
    }
    auto* list = control<QListWidget>(parent, id);
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().toStdString() == text) {
            list->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// Delivers every queued message, as the program's loop would, until no
// request to the agent is in flight any more (bounded, for a stuck agent).
inline void pump() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        QCoreApplication::processEvents();
        queue_message m;
        while (win_peek_msg(&m, true)) win_dispatch_msg(&m);
        if (jobs_in_flight() == 0 || std::chrono::steady_clock::now() > until) return;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

struct shown_box {
    std::string title;
    std::string text;
};

// Acts from Qt's loop every few milliseconds: first answers an open message
// box, then tries the current step, which returns true when it is done. When
// the steps take too long, the dialog is cancelled and the main window closed
// so that the test ends instead of hanging.
class ua_driver {
  public:
    std::vector<shown_box> boxes;
    bool timed_out = false;

    explicit ua_driver(int timeout_ms = 30000) : timeout_(timeout_ms) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick_once(); });
        timer_.start(5);
        started_ = std::chrono::steady_clock::now();
    }

    ua_driver& then(std::function<bool()> step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    // A step that always succeeds at once.
    ua_driver& act(std::function<void()> action) {
        return then([action] {
            action();
            return true;
        });
    }
    bool done() const { return next_ == steps_.size(); }
    // The boxes titled "Warning", leaving out the questions answered.
    std::vector<shown_box> warnings() const {
        std::vector<shown_box> out;
        for (const shown_box& b : boxes)
            if (b.title == "Warning") out.push_back(b);
        return out;
    }
    // Questions (boxes with a Cancel button) are answered Cancel instead of OK.
    bool cancel_questions = false;

  private:
    void tick_once() {
        if (answer_box()) return;
        if (std::chrono::steady_clock::now() - started_ > timeout_) return give_up();
        if (next_ < steps_.size() && steps_[next_]()) ++next_;
    }
    bool answer_box() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return false;
        boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
        QAbstractButton* cancel = box->button(QMessageBox::Cancel);
        (cancel_questions && cancel ? cancel : box->button(QMessageBox::Ok))->click();
        return true;
    }
    void give_up() {
        if (timed_out) return;
        timed_out = true;
        if (win_is_window_visible(event_dialog)) win_dismiss_dlg(event_dialog, 0);
        if (QWidget* w = pm_widget(main_window)) w->close();
    }

    QTimer timer_;
    std::vector<std::function<bool()>> steps_;
    size_t next_ = 0;
    std::chrono::milliseconds timeout_;
    std::chrono::steady_clock::time_point started_;
};

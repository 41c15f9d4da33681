// The window table and the window services: start and end, classes, sending a
// message to a window's procedure, the default procedures, and the state and
// text of windows. Handles index the table; slot 1 is the desktop.
#include <QApplication>
#include <QByteArray>
#include <algorithm>
#include <deque>
#include <vector>

#include "ua/pm_qt.h"

namespace {

// A record pointer or reference holds until the table grows or is reset, since push_back can move
// every record; code that runs other procedures in between must look the handle up again. A freed
// slot is handed out again, so a handle kept past its window's end may name a different one.
std::vector<window_record> window_table;  // index = handle; 0 unused, 1 the desktop
std::deque<window_class> class_table;     // a deque keeps class addresses stable
QApplication* application = nullptr;      // made once, kept for the process

void reset_table() {
    window_table.assign(2, window_record{});
    window_table[HWND_DESKTOP].in_use = true;
    window_table[HWND_DESKTOP].id = 0;
}

// Qt keeps references to these for the application's whole life. The program
// name also names the windows' class for the desktop.
int qt_argc = 1;
// A writable array rather than a literal, because QApplication takes a char** whose strings it may
// use as mutable.
char qt_program[] = "skedoua";
char* qt_default_argv[] = {qt_program, nullptr};
char** qt_argv = qt_default_argv;

}  // namespace

// Handles are plain indexes, so the range and in_use are checked here, and callers can pass a
// stale or HWND_NONE handle and test for null.
window_record* pm_window(window_handle window) {
    if (window == HWND_NONE || window >= window_table.size()) return nullptr;
    window_record& record = window_table[window];
    return record.in_use ? &record : nullptr;
}

QWidget* pm_widget(window_handle window) {
    window_record* record = pm_window(window);
    return record ? record->widget : nullptr;
}

// Takes the lowest free slot above the desktop and grows the table if there is none. With 2, 3 and
// 4 live and 3 destroyed, the next window gets 3. The stored copy is marked in_use whatever the
// caller's record says.
window_handle pm_new_window(const window_record& record) {
    for (window_handle h = HWND_DESKTOP + 1; h < window_table.size(); ++h) {
        if (!window_table[h].in_use) {
            window_table[h] = record;
            window_table[h].in_use = true;
            return h;
        }
    }
    window_table.push_back(record);
    window_table.back().in_use = true;
    return window_handle(window_table.size() - 1);
}

// Walks by slot number from just past `after`; 0 starts the walk. No state but that number is
// kept, so the caller may destroy the child it was given and still continue from it.
window_handle pm_next_child(window_handle parent, window_handle after) {
    for (window_handle h = after + 1; h < window_table.size(); ++h)
        if (window_table[h].in_use && window_table[h].parent == parent && h != HWND_DESKTOP) return h;
    return HWND_NONE;
}

const window_class* pm_find_class(const char* name) {
    for (const window_class& c : class_table)
        if (c.name == name) return &c;
    return nullptr;
}

// Has an effect only before the first win_initialize, which makes the QApplication. The arguments
// must outlive it, as the pointer is kept and not copied.
void win_program_arguments(int argc, char** argv) {
    if (argc < 1 || argv == nullptr) return;
    qt_argc = argc;
    qt_argv = argv;
}

bool win_initialize(uint32_t) {
    if (application == nullptr) {
        application = new QApplication(qt_argc, qt_argv);
        // Qt would otherwise quit its application when the last window goes, which hiding a
        // dismissed dialog can cause; here the program's loop ends by WM_QUIT.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // A repeated call keeps the QApplication but starts from empty tables, so earlier handles and
    // class pointers no longer hold.
    reset_table();
    class_table.clear();
    pm_register_controls();
    return true;
}

bool win_terminate() {
    // Destroying the desktop's direct children is enough, because win_destroy_window takes their
    // descendants along.
    for (window_handle h = HWND_DESKTOP + 1; h < window_table.size(); ++h)
        if (window_table[h].in_use && window_table[h].parent == HWND_DESKTOP) win_destroy_window(h);
    // Carries out pending deleteLater calls now, since no event loop may run after this to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reset_table();
    return true;
}

bool win_register_class(const char* class_name, window_procedure procedure, uint32_t, uint16_t) {
    for (window_class& c : class_table) {
        if (c.name == class_name) {
            // Replaces the procedure for windows made later; existing windows keep the one copied
            // into their records.
            c.procedure = procedure;
            return true;
        }
    }
    // With no make function the class gets a plain client widget, and with no text functions its
    // text lives in the widget's window title.
    class_table.push_back(window_class{class_name, procedure, false, nullptr, nullptr, nullptr});
    return true;
}

void pm_register_built_in(const window_class& c) { class_table.push_back(c); }

// Calls the procedure directly, without the queue, and returns its result. The record is not
// touched after the call, because the procedure may create windows or destroy this one. The
// desktop has no procedure and answers 0.
msg_result win_send_msg(window_handle window, uint16_t message, msg_param first, msg_param second) {
    window_record* record = pm_window(window);
    if (record == nullptr || record->procedure == nullptr) return 0;
    return record->procedure(window, message, first, second);
}

msg_result win_send_dlg_item_msg(window_handle dialog, int16_t id, uint16_t message, msg_param first,
                                 msg_param second) {
    return win_send_msg(win_window_from_id(dialog, id), message, first, second);
}

// A window asked to close ends the program's message loop.
msg_result win_def_window_proc(window_handle, uint16_t message, msg_param, msg_param) {
    // The message belongs to no window, so destroying the closed window does not drop it from the
    // queue.
    if (message == WM_CLOSE) win_post_msg(HWND_NONE, WM_QUIT, 0, 0);
    return 0;
}

// A dialog asked to close is cancelled; a command nobody handled ends the
// dialog with the command's id.
msg_result win_def_dlg_proc(window_handle dialog, uint16_t message, msg_param first, msg_param) {
    switch (message) {
        // Posted as a command so that the dialog's own procedure sees the cancel first; if it
        // passes it on, the case below dismisses the dialog with DID_CANCEL.
        case WM_CLOSE: win_post_msg(dialog, WM_COMMAND, mp_from_shorts(DID_CANCEL, 0), 0); return 0;
        case WM_COMMAND: win_dismiss_dlg(dialog, uint16_t(mp_low(first))); return 0;
        default: return 0;
    }
}

bool win_is_window(window_handle window) { return pm_window(window) != nullptr; }

// Searches direct children only, and the first match wins if ids repeat.
window_handle win_window_from_id(window_handle parent, int16_t id) {
    for (window_handle h = pm_next_child(parent, 0); h != HWND_NONE; h = pm_next_child(parent, h))
        if (window_table[h].id == id) return h;
    return HWND_NONE;
}

int16_t win_query_window_id(window_handle window) {
    window_record* record = pm_window(window);
    return record ? record->id : 0;
}

window_handle win_query_window_owner(window_handle window) {
    window_record* record = pm_window(window);
    return record ? record->owner : HWND_NONE;
}

bool win_destroy_window(window_handle window) {
    window_record* record = pm_window(window);
    if (record == nullptr || window == HWND_DESKTOP) return false;
    pm_save_layout(window);  // a sizable frame's, while its client still is there
    for (window_handle h = pm_next_child(window, 0); h != HWND_NONE; h = pm_next_child(window, h))
        win_destroy_window(h);
    pm_stop_timers(window);
    pm_drop_messages(window);
    record = pm_window(window);  // the table may have moved
    QWidget* widget = record->widget;
    *record = window_record{};
    delete widget;  // its children's widgets went with their own records
    return true;
}

bool win_set_focus(window_handle, window_handle window) {
    QWidget* widget = pm_widget(window);
    if (widget == nullptr) return false;
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

bool win_show_window(window_handle window, bool show) {
    QWidget* widget = pm_widget(window);
    if (widget == nullptr) return false;
    widget->setVisible(show);
    return true;
}

bool win_enable_window(window_handle window, bool enable) {
    QWidget* widget = pm_widget(window);
    if (widget == nullptr) return false;
    widget->setEnabled(enable);
    return true;
}

// The window's own state, whatever its parent's.
bool win_is_window_enabled(window_handle window) {
    QWidget* widget = pm_widget(window);
    return widget != nullptr && !widget->testAttribute(Qt::WA_Disabled);
}

bool win_is_window_visible(window_handle window) {
    QWidget* widget = pm_widget(window);
    // Qt counts a widget as visible only if its ancestors are too, so a shown control in a hidden
    // frame gives false.
    return widget != nullptr && widget->isVisible();
}

bool win_enable_window_update(window_handle window, bool enable) {
    QWidget* widget = pm_widget(window);
    if (widget == nullptr) return false;
    widget->setUpdatesEnabled(enable);
    pm_hold_sorting(widget, !enable);
    return true;
}

QString pm_from_text(const char* text) {
    // No UTF-8 text can begin with the byte 0xFF, so treating it as a mark for no text loses no
    // real string.
    if (text == nullptr || static_cast<unsigned char>(text[0]) == 0xFF) return QString();
    return QString::fromUtf8(text);
}

int16_t pm_copy_text(const QString& text, int16_t most, char* buffer) {
    if (most < 0) most = 0;
    QByteArray bytes = text.toUtf8();
    // `most` counts bytes without the terminator, so the buffer needs most + 1. For "aé" (61 C3
    // A9) and most 2, the byte after the cut is the continuation A9, so the length drops to 1 and
    // "a" is copied.
    qsizetype length = std::min<qsizetype>(bytes.size(), most);
    // Step back over continuation bytes so that no character is cut in half.
    if (length < bytes.size())
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) --length;
    std::copy(bytes.constData(), bytes.constData() + length, buffer);
    buffer[length] = '\0';
    return int16_t(length);
}

int16_t win_query_window_text(window_handle window, int16_t most, char* buffer) {
    window_record* record = pm_window(window);
    if (record == nullptr || record->widget == nullptr) {
        if (most >= 0) buffer[0] = '\0';
        return 0;
    }
    const window_class* c = record->kind;
    // Frames and registered classes have no get_text, so their text is the window title.
    QString text = c && c->get_text ? c->get_text(record->widget) : record->widget->windowTitle();
    return pm_copy_text(text, most, buffer);
}

bool win_set_window_text(window_handle window, const char* text) {
    window_record* record = pm_window(window);
    if (record == nullptr || record->widget == nullptr) return false;
    const window_class* c = record->kind;
    if (c && c->set_text)
        c->set_text(record->widget, pm_from_text(text));
    else
        record->widget->setWindowTitle(pm_from_text(text));
    return true;
}

int16_t win_query_program_folder(int16_t most, char* buffer) {
    return pm_copy_text(QCoreApplication::applicationDirPath(), most, buffer);
}

int16_t win_query_dlg_item_text(window_handle dialog, int16_t id, int16_t most, char* buffer) {
    // An id that no child has leads to HWND_NONE, which yields an empty text and 0.
    return win_query_window_text(win_window_from_id(dialog, id), most, buffer);
}

bool win_set_dlg_item_text(window_handle dialog, int16_t id, const char* text) {
    return win_set_window_text(win_window_from_id(dialog, id), text);
}

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, which Qt uses to find fonts, keeps blocks it never frees; that
// is not ours to report in a sanitized build.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

// Inside the window layer: the window table (handle to Qt widget, id, class,
// parent, owner, procedure) and the window classes. Only the layer's own files
// and the tests, which drive the real widgets, include this.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

#include "ua/pm.h"

struct window_class {
    std::string name;
    window_procedure procedure;
    bool built_in;
    // How a window of the class becomes a widget; null for registered classes,
    // whose windows are plain client widgets.
    QWidget* (*make)(QWidget* parent, window_handle self, uint32_t style);
    // Window text; null: the widget's window title holds it.
    QString (*get_text)(QWidget* widget);
    void (*set_text)(QWidget* widget, const QString& text);
};

struct window_record {
    bool in_use;
    QWidget* widget;  // null for the desktop
    int16_t id;
    const ::window_class* kind;  // the window's class
    window_handle parent;
    window_handle owner;
    window_procedure procedure;  // the class's, or the dialog procedure of a dialog frame
    uint32_t style;
    bool dismissed;  // a dialog: win_dismiss_dlg was called
    uint16_t dismiss_result;
    QRect base;       // where the template put it, in pixels of its parent
    uint8_t follows;  // RS_ flags of its template
};

// The record of a live window, or null for a handle that names none.
window_record* pm_window(window_handle window);
// The widget of a live window, or null.
QWidget* pm_widget(window_handle window);
window_handle pm_new_window(const window_record& record);
const window_class* pm_find_class(const char* name);
// Children of `parent` in the order they were made.
window_handle pm_next_child(window_handle parent, window_handle after);

// The built-in classes, registered by win_initialize.
void pm_register_controls();
void pm_register_built_in(const window_class& c);
msg_result pm_frame_procedure(window_handle window, uint16_t message, msg_param first, msg_param second);
QWidget* pm_make_frame(QWidget* parent, window_handle self, uint32_t style, uint32_t frame_flags);
QWidget* pm_make_client(QWidget* parent, window_handle self);

// A change of a control, queued to its owner as WM_CONTROL with the
// control's id and the kind of change.
void pm_notify_owner(window_handle self, int16_t code);
// The entry field that grows (ES_GROW), made and served by pm_grow_field:
// its text, and the pixels of height it wants beyond its template's (0 for
// any other widget). Its limit is set as every field's (pm_text_limit.h).
QWidget* pm_make_grow_field(QWidget* parent, window_handle self);
bool pm_is_grow_field(QWidget* widget);
QString pm_grow_field_text(QWidget* widget);
void pm_set_grow_field_text(QWidget* widget, const QString& text);
int pm_grow_field_extra(QWidget* widget);
// Static texts (pm_fitting_text): the label of a static text; the lines it
// shows in `room` when its text does not fit there (the last cut with an
// ellipsis), none when it fits and the label draws it as ever; and the tool
// tip of the static text under the help event's point in `parent`, shown for
// it when its text is cut (its own tip, else its text; false: none shown).
class QHelpEvent;
class QLabel;
QLabel* pm_make_label(QWidget* parent);
QStringList pm_fitted_lines(const QString& text, const QFont& font, const QSize& room, bool wrap);
bool pm_show_static_tip(QWidget* parent, QHelpEvent* e);
// The list box with columns (LS_COLUMNS), made and served by pm_columns.
QWidget* pm_make_column_list(QWidget* parent, window_handle self, uint32_t style);
msg_result pm_column_list_procedure(window_handle window, uint16_t message, msg_param first,
                                    msg_param second);
void pm_set_column_titles(QWidget* widget, const QString& titles);
QString pm_column_titles(QWidget* widget);
// The widths of a list's columns beside the first, as the user set them
// ("" while none was set by hand, or for another widget), and setting them
// again from that text.
QString pm_column_widths(QWidget* widget);
void pm_set_column_widths(QWidget* widget, const QString& widths);
// Holds a sorted list with columns unsorted while its updates are off, so
// that items put in meanwhile are sorted once when they come back on (the
// widget would sort them all again on every insert); other widgets: nothing.
void pm_hold_sorting(QWidget* widget, bool hold);
// The menu bar of a frame whose template asks for one (FCF_MENU), over the
// top of the frame, which the template leaves free for it.
void pm_make_menu(window_handle frame, uint16_t id);

// Sizable frames (pm_layout): the windows of `parent` placed again for its
// size and split; the split bar; a frame's size and split read from the
// settings when it is made and written when it goes.
void pm_relayout(window_handle parent);
QWidget* pm_make_split_bar(QWidget* parent, window_handle self, uint32_t style);
void pm_restore_layout(window_handle frame, uint16_t id);
void pm_save_layout(window_handle frame);

// Wakes a waiting win_get_msg or win_process_dlg (a message was posted);
// from any thread.
void pm_wake();
// Whether a message for `window` with that first parameter is in the queue.
bool pm_message_waiting(window_handle window, uint16_t message, msg_param first);
// Stops every timer of a window, and drops the messages queued for it (it is
// being destroyed: its handle may soon name another window).
void pm_stop_timers(window_handle window);
void pm_drop_messages(window_handle window);
// Drops the queued messages of one kind for a window.
void pm_drop_messages(window_handle window, uint16_t message);

// Texts cross the layer as UTF-8; a cut never splits a character.
QString pm_from_text(const char* text);
int16_t pm_copy_text(const QString& text, int16_t most, char* buffer);

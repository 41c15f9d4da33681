// Loading a dialog: every window of a template becomes a record and a widget,
// placed by converting dialog units to pixels of the dialog font and moving
// the origin from the parent's lower left corner to Qt's upper left.
#include <QApplication>
#include <QFontMetricsF>
#include <QScreen>
#include <cmath>
#include <vector>

#include "ua/pm_qt.h"

namespace {

struct dialog_units {
    double x;  // pixels per unit across: a quarter of the average character width
    double y;  // pixels per unit up: an eighth of the character height
};

// The average width is that of the letters: a font's own figure for it is
// often narrower than its digits, which would cut the short labels.
dialog_units font_units() {
    QFontMetricsF metrics(QApplication::font());
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return dialog_units{metrics.horizontalAdvance(letters) / letters.size() / 4.0, metrics.height() / 8.0};
}

int pixels(double units, double per_unit) { return int(std::lround(units * per_unit)); }

// The parent's area in pixels: the screen for the desktop.
QRect parent_area(QWidget* parent) {
    if (parent == nullptr) return QGuiApplication::primaryScreen()->geometry();
    return QRect(0, 0, parent->width(), parent->height());
}

// Converts each edge on its own, so neighbouring controls meet exactly.
QRect item_rect(const dialog_item& item, const QRect& area, dialog_units u) {
    int left = pixels(item.x, u.x), right = pixels(item.x + item.cx, u.x);
    int bottom = pixels(item.y, u.y), top = pixels(item.y + item.cy, u.y);
    return QRect(area.left() + left, area.top() + area.height() - top, right - left, top - bottom);
}

// An entry field's margin lies outside its rectangle: it grows up and down
// until a line of text fits inside the frame.
QRect with_margin(QWidget* entry, const QRect& r) {
    int need = entry->sizeHint().height() - r.height();
    int grow = need > 0 ? (need + 1) / 2 : 0;
    return r.adjusted(0, -grow, 0, grow);
}

QWidget* make_widget(const window_class* c, const dialog_item& item, QWidget* parent, window_handle self) {
    if (c->name == WC_FRAME) return pm_make_frame(parent, self, item.style, item.frame_flags);
    if (c->make == nullptr) return pm_make_client(parent, self);
    return c->make(parent, self, item.style);
}

// Returns where the window went, in its parent (a top-level one: its size).
QRect place(QWidget* widget, const window_class* c, const dialog_item& item, QWidget* parent,
            dialog_units u) {
    QRect r = item_rect(item, parent_area(parent), u);
    if ((c->name == WC_ENTRYFIELD && (item.style & ES_MARGIN)) || c->name == WC_COMBOBOX)
        r = with_margin(widget, r);
    if (parent != nullptr) {
        widget->setGeometry(r);
        return r;
    }
    if (item.frame_flags & FCF_SIZEBORDER) {
        widget->setMinimumSize(r.size());
        widget->resize(r.size());
    } else {
        widget->setFixedSize(r.size());
    }
    widget->move(r.topLeft());
    return QRect(QPoint(0, 0), r.size());
}

// Makes the window of one item; HWND_NONE for a class nobody registered.
window_handle make_item(const dialog_item& item, window_handle parent, window_handle owner, dialog_units u) {
    const window_class* c = pm_find_class(item.class_name);
    if (c == nullptr) return HWND_NONE;
    window_record record{};
    record.id = item.id;
    record.kind = c;
    record.parent = parent;
    record.owner = owner;
    record.procedure = c->procedure;
    record.style = item.style;
    window_handle self = pm_new_window(record);
    QWidget* parent_widget = pm_widget(parent);
    QWidget* widget = make_widget(c, item, parent_widget, self);
    pm_window(self)->widget = widget;
    const QRect base = place(widget, c, item, parent_widget, u);
    pm_window(self)->base = base;
    pm_window(self)->follows = item.follows;
    win_set_window_text(self, item.text);
    if (item.style & WS_DISABLED) widget->setEnabled(false);
    if (parent_widget != nullptr) widget->setVisible((item.style & WS_VISIBLE) != 0);
    return self;
}

// A frame without a title of its own shows its client's text.
void title_from_client(window_handle frame) {
    QWidget* widget = pm_widget(frame);
    window_handle client = win_window_from_id(frame, FID_CLIENT);
    if (widget->windowTitle().isEmpty() && client != HWND_NONE)
        widget->setWindowTitle(pm_widget(client)->windowTitle());
}

}  // namespace

window_handle win_load_dlg(window_handle parent, window_handle owner, window_procedure dialog_procedure,
                           uint32_t, uint16_t id) {
    const dialog_template* t = dialog_resource(id);
    if (t == nullptr || t->count == 0 || pm_window(parent) == nullptr) return HWND_NONE;
    dialog_units u = font_units();
    std::vector<window_handle> made(size_t(t->count), HWND_NONE);
    for (int i = 0; i < t->count; ++i) {
        const dialog_item& item = t->items[i];
        window_handle item_parent = item.parent < 0 ? parent : made[size_t(item.parent)];
        window_handle item_owner = item.parent < 0 ? owner : item_parent;
        made[size_t(i)] = make_item(item, item_parent, item_owner, u);
    }
    window_handle frame = made[0];
    if (frame == HWND_NONE) return HWND_NONE;
    // The first window of a template lies on top of those after it.
    for (auto h = made.rbegin(); h != made.rend(); ++h)
        if (QWidget* w = pm_widget(*h)) w->raise();
    if (dialog_procedure != nullptr) pm_window(frame)->procedure = dialog_procedure;
    if (t->items[0].frame_flags & FCF_MENU) pm_make_menu(frame, id);
    title_from_client(frame);
    win_send_msg(frame, WM_INITDLG, 0, 0);
    // What the dialog's procedure set up is no change of the user's.
    pm_drop_messages(frame, WM_CONTROL);
    for (window_handle h : made)
        if (h != HWND_NONE && !pm_window(h)->kind->built_in) win_send_msg(h, WM_INITDLG, 0, 0);
    if (t->items[0].frame_flags & FCF_SIZEBORDER) pm_restore_layout(frame, id);
    if (t->items[0].style & WS_VISIBLE) pm_widget(frame)->show();
    return frame;
}

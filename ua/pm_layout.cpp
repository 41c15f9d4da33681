// Windows that grow: a frame with FCF_SIZEBORDER may be made larger, and the
// windows inside it move and grow as their RS_ flags say; a split bar trades
// room between the windows on its two sides; the frame's size and split are
// kept in the user's settings ($XDG_CONFIG_HOME/skedo/skedoua.conf) between
// runs, with the widths of its lists' columns that the user set. A field
// that grows with its text (ES_GROW) moves the windows below it down, and
// makes its group box and its frame higher, by the height it took.
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <algorithm>
#include <map>
#include <vector>

#include "ua/pm_qt.h"

namespace {

std::map<window_handle, int> drags;  // by parent: how far the user moved its split, in pixels (<= 0)

// The split may move left, by at most a third of its distance from the
// parent's left edge, never right of where the parent's growth puts it: the
// windows right of it are never narrower than their template.
int clamped_drag(window_handle parent, int drag) {
    for (window_handle h = pm_next_child(parent, 0); h != HWND_NONE; h = pm_next_child(parent, h)) {
        const window_record* r = pm_window(h);
        if (r->kind && r->kind->name == WC_SPLITBAR) return std::clamp(drag, -r->base.left() / 3, 0);
    }
    return 0;
}

int shift(uint8_t follows, uint8_t with_split, uint8_t with_right, int split, int dx) {
    if (follows & with_split) return split;
    if (follows & with_right) return dx;
    return 0;
}

QRect followed(const window_record& r, int dx, int dy, int split) {
    const QRect b = r.base;
    const int left = b.left() + shift(r.follows, RS_LEFT_WITH_SPLIT, RS_LEFT_WITH_RIGHT, split, dx);
    const int right =
        b.left() + b.width() + shift(r.follows, RS_RIGHT_WITH_SPLIT, RS_RIGHT_WITH_RIGHT, split, dx);
    const int top = b.top() + ((r.follows & RS_TOP_WITH_BOTTOM) ? dy : 0);
    const int bottom = b.top() + b.height() + ((r.follows & RS_BOTTOM_WITH_BOTTOM) ? dy : 0);
    return QRect(left, top, right - left, bottom - top);
}

// ---- Fields that grow ----------------------------------------------------------
// A field that grows pushes down the windows of its column below it, so that
// a label and its field stay side by side and what lies in a column beside it
// stays where it is: first those below its middle that overlap its row (the
// field and its label on the left) across, then those below and across any
// window pushed. Windows in a group box that does not hold the field move
// with their box; a box that holds it grows with it.
struct flow_window {
    const window_record* r;
    QRect anchor;  // where it counts from for one field: its group box, or itself
    int down = 0, higher = 0;
};

bool is_group_box(const window_record& r) {
    return r.kind != nullptr && r.kind->name == WC_STATIC && (r.style & SS_KIND_MASK) == SS_GROUPBOX;
}

bool is_grow_field(const window_record& r) {
    return r.kind != nullptr && r.kind->name == WC_ENTRYFIELD && (r.style & ES_GROW);
}

bool across(const QRect& a, const QRect& b) { return a.left() <= b.right() && b.left() <= a.right(); }

QRect group_around(const std::vector<flow_window>& windows, const window_record& w, const QRect& field) {
    for (const flow_window& g : windows)
        if (g.r != &w && is_group_box(*g.r) && g.r->base.contains(w.base) && !g.r->base.contains(field))
            return g.r->base;
    return w.base;
}

// The field's row across: the field and the windows left of it on its middle.
QRect row_of(const std::vector<flow_window>& windows, const QRect& field) {
    QRect row = field;
    for (const flow_window& w : windows) {
        const QRect b = w.r->base;
        if (!is_group_box(*w.r) && b.top() < field.center().y() && b.bottom() > field.center().y() &&
            b.right() < field.left())
            row.setLeft(std::min(row.left(), b.left()));
    }
    return row;
}

// Adds the growth of one field to the windows it pushes down or holds.
void push_below(std::vector<flow_window>& windows, const window_record& field, int extra) {
    const QRect f = field.base;
    std::vector<bool> pushed(windows.size(), false);
    for (flow_window& w : windows) w.anchor = group_around(windows, *w.r, f);
    const QRect row = row_of(windows, f);
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < windows.size(); ++i) {
            const flow_window& w = windows[i];
            if (pushed[i] || w.r == &field || w.anchor.top() < f.center().y()) continue;
            bool push = across(w.anchor, row);
            for (size_t j = 0; j < windows.size() && !push; ++j)
                push = pushed[j] && w.anchor.top() >= windows[j].anchor.top() &&
                       across(w.anchor, windows[j].anchor);
            if (push) pushed[i] = more = true;
        }
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        flow_window& w = windows[i];
        if (w.r == &field || (is_group_box(*w.r) && w.r->base.contains(f)))
            w.higher += extra;
        else if (pushed[i])
            w.down += extra;
    }
}

// The windows of `parent` with what the grown fields among them do to each;
// empty when none of them grows.
std::vector<flow_window> flow(window_handle parent) {
    std::vector<flow_window> windows;
    bool grows = false;
    for (window_handle h = pm_next_child(parent, 0); h != HWND_NONE; h = pm_next_child(parent, h)) {
        windows.push_back({pm_window(h), QRect()});
        grows |= is_grow_field(*windows.back().r);
    }
    if (!grows) return {};
    for (size_t i = 0; i < windows.size(); ++i) {
        const window_record& r = *windows[i].r;
        if (const int extra = is_grow_field(r) ? pm_grow_field_extra(r.widget) : 0; extra > 0)
            push_below(windows, r, extra);
    }
    return windows;
}

// How much lower the lowest window reaches than in the template.
int flow_extra(const std::vector<flow_window>& windows) {
    int base = 0, now = 0;
    for (const flow_window& w : windows) {
        base = std::max(base, w.r->base.bottom());
        now = std::max(now, w.r->base.bottom() + w.down + w.higher);
    }
    return std::max(0, now - base);
}

// A frame of its own holds its grown fields: a fixed one is made higher, a
// sizable one may not be made lower than that.
void hold_grown(window_record* p, int extra) {
    QWidget* w = p->widget;
    if (!w->isWindow()) return;
    const int height = p->base.height() + extra;
    if (w->minimumSize() == w->maximumSize())
        w->setFixedHeight(height);
    else
        w->setMinimumHeight(height);
}

// A bar across which the mouse drags its parent's split.
class split_bar : public QWidget {
  public:
    split_bar(QWidget* parent, window_handle self) : QWidget(parent), self_(self) {
        setCursor(Qt::SplitHCursor);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        pressed_at_ = int(event->globalPosition().x());
        drag_at_press_ = drags[parent_handle()];
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const window_handle parent = parent_handle();
        drags[parent] = clamped_drag(parent, drag_at_press_ + int(event->globalPosition().x()) - pressed_at_);
        pm_relayout(parent);
    }

  private:
    window_handle parent_handle() const {
        const window_record* r = pm_window(self_);
        return r ? r->parent : HWND_NONE;
    }
    window_handle self_;
    int pressed_at_ = 0;
    int drag_at_press_ = 0;
};

QSettings& settings() {
    static QSettings kept(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("skedo"),
                          QStringLiteral("skedoua"));
    return kept;
}

QString key(uint16_t id, const char* what) { return QStringLiteral("dialog%1/%2").arg(id).arg(what); }

QString columns_key(uint16_t id, int16_t list) {
    return QStringLiteral("dialog%1/columns%2").arg(id).arg(list);
}

}  // namespace

void pm_relayout(window_handle parent) {
    window_record* p = pm_window(parent);
    if (p == nullptr || p->widget == nullptr || p->base.isEmpty()) return;
    const std::vector<flow_window> windows = flow(parent);
    const int extra = flow_extra(windows);
    const int dx = std::max(0, p->widget->width() - p->base.width());
    const int dy = std::max(0, p->widget->height() - p->base.height() - extra);
    const int split = dx + clamped_drag(parent, drags[parent]);
    if (windows.empty()) {
        for (window_handle h = pm_next_child(parent, 0); h != HWND_NONE; h = pm_next_child(parent, h)) {
            const window_record* r = pm_window(h);
            if (r->follows != 0 && r->widget != nullptr) r->widget->setGeometry(followed(*r, dx, dy, split));
        }
    } else {
        for (const flow_window& w : windows) {
            if (w.r->widget == nullptr) continue;
            const QRect placed = w.r->follows != 0 ? followed(*w.r, dx, dy, split) : w.r->base;
            w.r->widget->setGeometry(placed.adjusted(0, w.down, 0, w.down + w.higher));
        }
        hold_grown(p, extra);
    }
    // A frame's menu bar spans it.
    if (auto* bar = p->widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
        bar->setGeometry(0, 0, p->widget->width(), bar->height());
}

QWidget* pm_make_split_bar(QWidget* parent, window_handle self, uint32_t) {
    return new split_bar(parent, self);
}

void pm_restore_layout(window_handle frame, uint16_t id) {
    QWidget* widget = pm_widget(frame);
    window_handle client = win_window_from_id(frame, FID_CLIENT);
    if (widget == nullptr) return;
    widget->setProperty("pm_layout_id", int(id));
    drags[client] = 0;
    const QSize size = settings().value(key(id, "size")).toSize();
    if (size.isValid()) widget->resize(size.expandedTo(widget->minimumSize()));
    if (client != HWND_NONE) {
        drags[client] = clamped_drag(client, settings().value(key(id, "split"), 0).toInt());
        pm_relayout(client);
        for (window_handle h = pm_next_child(client, 0); h != HWND_NONE; h = pm_next_child(client, h))
            if (const QVariant widths = settings().value(columns_key(id, win_query_window_id(h)));
                widths.isValid())
                pm_set_column_widths(pm_widget(h), widths.toString());
    }
}

void pm_save_layout(window_handle frame) {
    QWidget* widget = pm_widget(frame);
    if (widget == nullptr || !widget->property("pm_layout_id").isValid()) return;
    const auto id = uint16_t(widget->property("pm_layout_id").toInt());
    settings().setValue(key(id, "size"), widget->size());
    const window_handle client = win_window_from_id(frame, FID_CLIENT);
    settings().setValue(key(id, "split"), drags[client]);
    for (window_handle h = pm_next_child(client, 0); h != HWND_NONE; h = pm_next_child(client, h))
        if (const QString widths = pm_column_widths(pm_widget(h)); !widths.isEmpty())
            settings().setValue(columns_key(id, win_query_window_id(h)), widths);
    settings().sync();
}

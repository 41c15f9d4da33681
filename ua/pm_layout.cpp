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
struct grown_field {
    QRect base;  // its one-line place
    int extra;   // pixels of height beyond it
};

bool is_group_box(const window_record& r) {
    return r.kind != nullptr && r.kind->name == WC_STATIC && (r.style & SS_KIND_MASK) == SS_GROUPBOX;
}

std::vector<grown_field> grown_fields(window_handle parent) {
    std::vector<grown_field> grown;
    for (window_handle h = pm_next_child(parent, 0); h != HWND_NONE; h = pm_next_child(parent, h)) {
        const window_record* r = pm_window(h);
        if (r->kind && r->kind->name == WC_ENTRYFIELD && (r->style & ES_GROW))
            grown.push_back({r->base, pm_grow_field_extra(r->widget)});
    }
    return grown;
}

// Where a window's top counts from for a field: that of a group box around
// it which does not hold the field (its windows move with it), else its own.
int anchor_top(window_handle parent, const window_record& w, const QRect& field) {
    for (window_handle h = pm_next_child(parent, 0); h != HWND_NONE; h = pm_next_child(parent, h)) {
        const window_record* g = pm_window(h);
        if (g != &w && is_group_box(*g) && g->base.contains(w.base) && !g->base.contains(field))
            return g->base.top();
    }
    return w.base.top();
}

// `placed` moved down by the fields above it (below a field's middle: the
// label of its row stays) and made higher by the fields it holds: a group
// box around them, or the field itself.
QRect flowed(window_handle parent, const window_record& w, QRect placed, const std::vector<grown_field>& grown) {
    int down = 0, higher = 0;
    for (const grown_field& f : grown) {
        if (f.extra == 0) continue;
        if (w.base == f.base || (is_group_box(w) && w.base.contains(f.base)))
            higher += f.extra;
        else if (anchor_top(parent, w, f.base) >= f.base.center().y())
            down += f.extra;
    }
    return placed.adjusted(0, down, 0, down + higher);
}

int total_extra(const std::vector<grown_field>& grown) {
    int total = 0;
    for (const grown_field& f : grown) total += f.extra;
    return total;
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
    const std::vector<grown_field> grown = grown_fields(parent);
    const int extra = total_extra(grown);
    const int dx = std::max(0, p->widget->width() - p->base.width());
    const int dy = std::max(0, p->widget->height() - p->base.height() - extra);
    const int split = dx + clamped_drag(parent, drags[parent]);
    for (window_handle h = pm_next_child(parent, 0); h != HWND_NONE; h = pm_next_child(parent, h)) {
        const window_record* r = pm_window(h);
        if (r->widget == nullptr || (r->follows == 0 && grown.empty())) continue;
        const QRect placed = r->follows != 0 ? followed(*r, dx, dy, split) : r->base;
        r->widget->setGeometry(grown.empty() ? placed : flowed(parent, *r, placed, grown));
    }
    if (!grown.empty()) hold_grown(p, extra);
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

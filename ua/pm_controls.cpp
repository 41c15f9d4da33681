// The built-in window classes: frame, push button and check box, entry field,
// combination box, multi-line entry field, list box, static text and group box. Each makes its
// Qt widget, answers the messages sent to it, tells its owner of changes with
// WM_CONTROL, and reads and writes its window text.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>

#include "common/nocase.h"
#include "ua/pm_qt.h"
#include "ua/pm_text_limit.h"

namespace {

// Asks the window's procedure whether its background is to be filled.
void erase_background(QWidget* widget, window_handle self, QPaintEvent* event) {
    if (win_send_msg(self, WM_ERASEBACKGROUND, 0, 0) != 0) {
        QPainter painter(widget);
        painter.fillRect(event->rect(), widget->palette().window());
    }
}

// The static texts let the mouse through: their window shows their tool tips.
bool show_tip(QWidget* window, QEvent* event) {
    return event->type() == QEvent::ToolTip && pm_show_static_tip(window, static_cast<QHelpEvent*>(event));
}

// A frame: closing it, or Escape in a dialog, becomes a message to its procedure.
class frame_widget : public QWidget {
  public:
    frame_widget(QWidget* parent, window_handle self, Qt::WindowFlags flags)
        : QWidget(parent, flags), self_(self) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();  // the procedure decides; the window is destroyed by the program
        win_post_msg(self_, WM_CLOSE, 0, 0);
    }
    void keyPressEvent(QKeyEvent* event) override {
        window_record* record = pm_window(self_);
        bool dialog = record != nullptr && record->procedure != pm_frame_procedure;
        if (dialog && event->key() == Qt::Key_Escape)
            win_post_msg(self_, WM_COMMAND, mp_from_shorts(DID_CANCEL, 0), 0);
        else
            QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override { erase_background(this, self_, event); }
    void resizeEvent(QResizeEvent*) override { pm_relayout(self_); }
    bool event(QEvent* event) override { return show_tip(this, event) || QWidget::event(event); }

  private:
    window_handle self_;
};

// The window of a registered class.
class client_widget : public QWidget {
  public:
    client_widget(QWidget* parent, window_handle self) : QWidget(parent), self_(self) {}

  protected:
    void paintEvent(QPaintEvent* event) override { erase_background(this, self_, event); }
    void resizeEvent(QResizeEvent*) override { pm_relayout(self_); }
    bool event(QEvent* event) override { return show_tip(this, event) || QWidget::event(event); }

  private:
    window_handle self_;
};

Qt::WindowFlags frame_window_flags(uint32_t frame_flags) {
    Qt::WindowFlags flags = Qt::CustomizeWindowHint;
    flags |= (frame_flags & FCF_TITLEBAR) ? Qt::Window : Qt::Dialog;
    if (frame_flags & FCF_TITLEBAR) flags |= Qt::WindowTitleHint;
    if (frame_flags & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (frame_flags & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

void set_focus_policy(QWidget* widget, uint32_t style) {
    widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
}

void notify_owner(window_handle self, int16_t code) { pm_notify_owner(self, code); }

// ---- Buttons -------------------------------------------------------------------
QWidget* make_button(QWidget* parent, window_handle self, uint32_t style) {
    if ((style & BS_KIND_MASK) == BS_AUTOCHECKBOX) {
        auto* box = new QCheckBox(parent);
        set_focus_policy(box, style);
        QObject::connect(box, &QCheckBox::toggled, [self] { notify_owner(self, BN_CLICKED); });
        return box;
    }
    auto* button = new QPushButton(parent);
    button->setAutoDefault(false);
    set_focus_policy(button, style);
    // A press is a command to the button's owner, queued like any other message.
    QObject::connect(button, &QPushButton::clicked, [self] {
        win_post_msg(win_query_window_owner(self), WM_COMMAND,
                     mp_from_shorts(win_query_window_id(self), CMDSRC_PUSHBUTTON), mp_from_shorts(0, 0));
    });
    return button;
}

msg_result button_procedure(window_handle window, uint16_t message, msg_param first, msg_param second) {
    auto* button = static_cast<QAbstractButton*>(pm_widget(window));
    switch (message) {
        case BM_QUERYCHECK: return button->isChecked() ? 1 : 0;
        case BM_SETCHECK: {
            msg_result old = button->isChecked() ? 1 : 0;
            button->setChecked(mp_low(first) != 0);
            return old;
        }
        default: return win_def_window_proc(window, message, first, second);
    }
}

QString button_text(QWidget* w) { return static_cast<QAbstractButton*>(w)->text(); }
void set_button_text(QWidget* w, const QString& t) { static_cast<QAbstractButton*>(w)->setText(t); }

// ---- Entry field ---------------------------------------------------------------
QWidget* make_entry(QWidget* parent, window_handle self, uint32_t style) {
    if (style & ES_GROW) {
        QWidget* field = pm_make_grow_field(parent, self);
        set_focus_policy(field, style);
        return field;
    }
    auto* entry = new QLineEdit(parent);
    entry->setFrame((style & ES_MARGIN) != 0);
    set_focus_policy(entry, style);
    QObject::connect(entry, &QLineEdit::textChanged, [self] { notify_owner(self, EN_CHANGE); });
    return entry;
}

// ---- Combination box --------------------------------------------------------------
// An entry field with a drop-down list of choices (LM_INSERTITEM adds one);
// its text is what the field holds, a choice or whatever was typed.
QWidget* make_combo(QWidget* parent, window_handle self, uint32_t style) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    set_focus_policy(combo, style);
    QObject::connect(combo, &QComboBox::editTextChanged, [self] { notify_owner(self, EN_CHANGE); });
    return combo;
}

msg_result combo_procedure(window_handle window, uint16_t message, msg_param first, msg_param second) {
    auto* combo = static_cast<QComboBox*>(pm_widget(window));
    switch (message) {
        case LM_INSERTITEM: {
            const QString text = pm_from_text(static_cast<const char*>(mp_pointer(second)));
            const QString shown = combo->currentText();
            combo->insertItem(mp_low(first) < 0 ? combo->count() : mp_low(first), text);
            combo->setEditText(shown);  // a new choice does not replace the text
            return combo->findText(text);
        }
        case LM_QUERYITEMCOUNT: return combo->count();
        case EM_SETTEXTLIMIT: return pm_set_text_limit(combo, window, uint16_t(mp_low(first))) ? 1 : 0;
        default: return win_def_window_proc(window, message, first, second);
    }
}

QString combo_text(QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }
void set_combo_text(QWidget* w, const QString& t) {
    auto* combo = static_cast<QComboBox*>(w);
    pm_allow_text(combo, t);
    const int choice = combo->findText(t);
    if (choice >= 0) combo->setCurrentIndex(choice);
    combo->setEditText(t);
}

// ---- Multi-line entry field ----------------------------------------------------
// Shown as it is, in the fixed-pitch font, scrolling both ways; no wrapping,
// so the lines of a program's output stay its own.
QWidget* make_mle(QWidget* parent, window_handle self, uint32_t style) {
    auto* text = new limited_text_edit(parent, self);
    text->setReadOnly((style & MLS_READONLY) != 0);
    // An editable one tells its owner of each change, as an entry field does.
    if ((style & MLS_READONLY) == 0)
        QObject::connect(text, &QPlainTextEdit::textChanged, [self] { notify_owner(self, EN_CHANGE); });
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    set_focus_policy(text, style);
    return text;
}

QString mle_text(QWidget* w) { return static_cast<limited_text_edit*>(w)->text(); }
// Text that goes on from what is shown (a running program's output) is
// added at the end, and a view that showed the end goes on showing it.
void set_mle_text(QWidget* w, const QString& t) {
    auto* text = static_cast<limited_text_edit*>(w);
    const QString shown = text->text();
    if (shown == t) return;
    QScrollBar* bar = text->verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    if (!shown.isEmpty() && t.startsWith(shown)) {
        QTextCursor end(text->document());
        end.movePosition(QTextCursor::End);
        end.insertText(t.mid(shown.size()));
    } else {
        text->setPlainText(t);
    }
    if (at_end && !shown.isEmpty()) bar->setValue(bar->maximum());
}

QString entry_text(QWidget* w) {
    return pm_is_grow_field(w) ? pm_grow_field_text(w) : static_cast<QLineEdit*>(w)->text();
}
void set_entry_text(QWidget* w, const QString& t) {
    if (pm_is_grow_field(w)) return pm_set_grow_field_text(w, t);
    pm_allow_text(w, t);
    static_cast<QLineEdit*>(w)->setText(t);
}

// The entry fields, one-line, growing and multi-line, take a text limit;
// each answers 1.
msg_result entry_procedure(window_handle window, uint16_t message, msg_param first, msg_param second) {
    if (message != EM_SETTEXTLIMIT) return win_def_window_proc(window, message, first, second);
    return pm_set_text_limit(pm_widget(window), window, uint16_t(mp_low(first))) ? 1 : 0;
}

// ---- List box ------------------------------------------------------------------
QWidget* make_listbox(QWidget* parent, window_handle self, uint32_t style) {
    if (style & LS_COLUMNS) return pm_make_column_list(parent, self, style);
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    set_focus_policy(list, style);
    if (style & LS_FIXEDFONT) list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QObject::connect(list, &QListWidget::itemSelectionChanged, [self] { notify_owner(self, LN_SELECT); });
    return list;
}

// Greyed items take the palette's disabled text colour; marked ones the
// style's "play" icon, which a running task shows in most desktops.
msg_result listbox_set_look(QListWidget* list, int16_t index, uint32_t look) {
    QListWidgetItem* item = list->item(index);
    if (item == nullptr) return 0;
    QBrush text =
        list->palette().brush((look & LOOK_DIMMED) ? QPalette::Disabled : QPalette::Active, QPalette::Text);
    if (item->foreground() != text) item->setForeground(text);
    bool marked = !item->icon().isNull();
    if (marked != ((look & LOOK_MARKED) != 0))
        item->setIcon((look & LOOK_MARKED) ? list->style()->standardIcon(QStyle::SP_MediaPlay) : QIcon());
    return 1;
}

msg_result listbox_select(QListWidget* list, int16_t index, bool select) {
    QListWidgetItem* item = list->item(index);
    if (item == nullptr) return 0;
    if (select) list->setCurrentItem(item);
    item->setSelected(select);
    return 1;
}

// The place of `text` among items kept in compare_nocase order: after every
// item that does not sort after it, so equal names keep their arrival order.
int sorted_position(QListWidget* list, const QByteArray& text) {
    int row = 0;
    while (row < list->count() &&
           compare_nocase(list->item(row)->text().toUtf8().constData(), text.constData()) <= 0)
        ++row;
    return row;
}

msg_result listbox_insert(QListWidget* list, int16_t position, const char* text) {
    QString item = pm_from_text(text);
    int row = position;
    if (position == LIT_SORTASCENDING)
        row = sorted_position(list, item.toUtf8());
    else if (position < 0 || position > list->count())
        row = list->count();
    list->insertItem(row, item);
    return row;
}

msg_result listbox_selection(QListWidget* list, int16_t after) {
    for (int row = after < 0 ? 0 : after + 1; row < list->count(); ++row)
        if (list->item(row)->isSelected()) return row;
    return LIT_NONE;
}

msg_result listbox_item_text(QListWidget* list, msg_param first, msg_param second) {
    auto* buffer = static_cast<char*>(mp_pointer(second));
    QListWidgetItem* item = list->item(mp_low(first));
    return pm_copy_text(item ? item->text() : QString(), mp_high(first), buffer);
}

msg_result listbox_procedure(window_handle window, uint16_t message, msg_param first, msg_param second) {
    auto* list = qobject_cast<QListWidget*>(pm_widget(window));
    if (list == nullptr) return pm_column_list_procedure(window, message, first, second);
    switch (message) {
        case LM_QUERYITEMCOUNT: return list->count();
        case LM_INSERTITEM:
            return listbox_insert(list, mp_low(first), static_cast<const char*>(mp_pointer(second)));
        case LM_DELETEITEM: delete list->takeItem(mp_low(first)); return list->count();
        case LM_QUERYSELECTION: return listbox_selection(list, mp_low(first));
        case LM_QUERYITEMTEXT: return listbox_item_text(list, first, second);
        case LM_DELETEALL: list->clear(); return 1;
        case LM_SELECTITEM: return listbox_select(list, mp_low(first), mp_low(second) != 0);
        case LM_SETITEMLOOK: return listbox_set_look(list, mp_low(first), uint32_t(second));
        default: return win_def_window_proc(window, message, first, second);
    }
}

// A plain list box has no text; one with columns holds their titles.
QString listbox_text(QWidget* w) { return qobject_cast<QListWidget*>(w) ? QString() : pm_column_titles(w); }
void set_listbox_text(QWidget* w, const QString& t) {
    if (!qobject_cast<QListWidget*>(w)) pm_set_column_titles(w, t);
}

// ---- Static text and group box -------------------------------------------------
// A group box whose frame line runs through the middle of its title, so the
// controls placed just below the top of its rectangle sit inside the frame
// instead of on its line.
class group_box : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFontMetrics metrics = fontMetrics();
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRoundedRect(QRectF(rect().adjusted(0, metrics.height() / 2, -1, -1)).translated(0.5, 0.5),
                                2, 2);
        if (title().isEmpty()) return;
        int gap = metrics.averageCharWidth() / 2;
        QRect text(metrics.averageCharWidth(), 0, metrics.horizontalAdvance(title()) + 2 * gap,
                   metrics.height());
        painter.fillRect(text, palette().window());
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(text, Qt::AlignCenter, title());
    }
};

// Both let the mouse through to the controls they lie over or around.
QWidget* make_static(QWidget* parent, window_handle, uint32_t style) {
    QWidget* widget;
    if ((style & SS_KIND_MASK) == SS_GROUPBOX) {
        widget = new group_box(parent);
    } else {
        QLabel* label = pm_make_label(parent);
        label->setTextFormat(Qt::PlainText);
        if (style & DT_WORDBREAK) {
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        widget = label;
    }
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

QString static_text(QWidget* w) {
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    return static_cast<QLabel*>(w)->text();
}

// A text set again unchanged is left alone, so a panel that refreshes every
// few seconds does not flicker.
void set_static_text(QWidget* w, const QString& t) {
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title() != t) group->setTitle(t);
    } else if (auto* label = static_cast<QLabel*>(w); label->text() != t) {
        label->setText(t);
    }
    // Text that goes on to further lines may need more than the control has.
    if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap() && label->toolTip() != t)
        label->setToolTip(t);
}

}  // namespace

void pm_notify_owner(window_handle self, int16_t code) {
    win_post_msg(win_query_window_owner(self), WM_CONTROL, mp_from_shorts(win_query_window_id(self), code),
                 mp_from_shorts(0, 0));
}

msg_result pm_frame_procedure(window_handle window, uint16_t message, msg_param first, msg_param second) {
    // A frame with a client lets the client decide about closing.
    window_handle client = win_window_from_id(window, FID_CLIENT);
    if (message == WM_CLOSE && client != HWND_NONE) return win_send_msg(client, message, first, second);
    if (message == WM_CLOSE) return win_def_window_proc(window, message, first, second);
    return 0;
}

QWidget* pm_make_frame(QWidget* parent, window_handle self, uint32_t, uint32_t frame_flags) {
    if (parent != nullptr) return new frame_widget(parent, self, Qt::Widget);
    return new frame_widget(nullptr, self, frame_window_flags(frame_flags));
}

QWidget* pm_make_client(QWidget* parent, window_handle self) { return new client_widget(parent, self); }

void pm_register_controls() {
    pm_register_built_in({WC_FRAME, pm_frame_procedure, true, nullptr, nullptr, nullptr});
    pm_register_built_in({WC_BUTTON, button_procedure, true, make_button, button_text, set_button_text});
    pm_register_built_in({WC_ENTRYFIELD, entry_procedure, true, make_entry, entry_text, set_entry_text});
    pm_register_built_in({WC_LISTBOX, listbox_procedure, true, make_listbox, listbox_text, set_listbox_text});
    pm_register_built_in({WC_STATIC, win_def_window_proc, true, make_static, static_text, set_static_text});
    pm_register_built_in({WC_MLE, entry_procedure, true, make_mle, mle_text, set_mle_text});
    pm_register_built_in({WC_COMBOBOX, combo_procedure, true, make_combo, combo_text, set_combo_text});
    pm_register_built_in({WC_SPLITBAR, win_def_window_proc, true, pm_make_split_bar, nullptr, nullptr});
}

// The entry field that grows (ES_GROW): a plain-text editor that wraps its
// text and wants a line more of height for every line of it, up to
// GROW_LINES_MOST (fewer near the screen's bottom); the layout gives it that
// height (pm_relayout). It is drawn
// as a one-line entry field is, the panel of the style around and the text
// where the entry field puts it, so that a short text looks the same in both.
// Edits past its text limit are refused whole and told to its owner.
#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ua/pm_qt.h"
#include "ua/pm_text_limit.h"

namespace {

class grow_field : public limited_text_edit {
  public:
    grow_field(QWidget* parent, window_handle self) : limited_text_edit(parent, self) {
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);  // the panel drawn under it is the background
        QObject::connect(this, &QPlainTextEdit::textChanged, [self] { pm_notify_owner(self, EN_CHANGE); });
        QObject::connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                         [this] { follow_text(); });
    }

    // The height the text wants beyond the one line of the template.
    int extra() const { return extra_; }

    // A line of text is as high as in a one-line entry field.
    QSize sizeHint() const override { return QSize(QPlainTextEdit::sizeHint().width(), line_edit_height()); }

  protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::Paint) return QPlainTextEdit::event(e);
        QPainter painter(this);
        const QStyleOptionFrame panel = panel_option();
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
        return true;
    }

    void resizeEvent(QResizeEvent* e) override {
        place_text();
        QPlainTextEdit::resizeEvent(e);
    }

    // Enter goes on to the dialog, as from a one-line field.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return e->ignore();
        limited_text_edit::keyPressEvent(e);
    }

    // Tabbing into it selects the whole text, as into a one-line field, so
    // that typing replaces it.
    void focusInEvent(QFocusEvent* e) override {
        QPlainTextEdit::focusInEvent(e);
        if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
            e->reason() == Qt::ShortcutFocusReason)
            selectAll();
    }

  private:
    int frame_width() const {
        QStyleOptionFrame option;
        option.initFrom(this);
        return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    }

    // The panel as a one-line entry field of the same size asks the style for it.
    QStyleOptionFrame panel_option() const {
        QStyleOptionFrame option;
        option.initFrom(this);
        option.rect = rect();
        option.lineWidth = frame_width();
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        if (isReadOnly()) option.state |= QStyle::State_ReadOnly;
        option.features = QStyleOptionFrame::None;
        return option;
    }

    int line_edit_height() const {
        QLineEdit probe;
        probe.setFont(font());
        return probe.sizeHint().height();
    }

    // One line's height: the template's, its margin included (while the
    // field is being placed, the height it has).
    int base_height() const {
        const window_record* r = pm_window(self_);
        return r != nullptr && !r->base.isEmpty() ? r->base.height() : height() - extra_;
    }

    // The text starts where an entry field of the template's height draws
    // its line: inside the panel's contents, two pixels in, the line centred
    // in the contents' height, and there the entry field's text lies one
    // pixel further right and down than a text document's first line (as
    // measured: the two pictures then agree). Further lines go on below.
    void place_text() {
        QStyleOptionFrame option = panel_option();
        option.rect = QRect(0, 0, width(), base_height());
        const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        const int line = fontMetrics().height();
        text_top_ = contents.y() + (contents.height() - line + 1) / 2 + 1;
        const int frame = frame_width();
        setContentsMargins(frame, frame, frame, frame);
        setViewportMargins(std::max(0, contents.x() + 3 - frame), std::max(0, text_top_ - frame), 2, 0);
    }

    // The lines the text takes at the field's width, each as high as the
    // layout makes it.
    int text_height() const {
        qreal height = 0;
        for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
            height += document()->documentLayout()->blockBoundingRect(b).height();
        return int(std::ceil(height));
    }

    int line_height() const {
        const QTextBlock first = document()->firstBlock();
        const QTextLayout* layout = first.layout();
        if (layout == nullptr || layout->lineCount() == 0) return fontMetrics().lineSpacing();
        return int(std::ceil(layout->lineAt(0).height()));
    }

    // The whole lines of height its window may still take on its screen,
    // its own growth counted back in: a dialog grown past the screen's
    // bottom would hide its lowest controls.
    int screen_room() const {
        const QWidget* frame = window();
        const QScreen* screen = frame->screen();
        if (screen == nullptr || frame == this) return INT_MAX;
        const int room = screen->availableGeometry().height() - frame->frameGeometry().height() + extra_;
        return std::max(0, room) / line_height() * line_height();
    }

    // After a change of the text or of the width: a line's height more for
    // every line after the first, which has the template's room, and the
    // scroll bar once it wants more than the most.
    void follow_text() {
        const int most = std::min((GROW_LINES_MOST - 1) * line_height(), screen_room());
        const int wanted = std::max(0, text_height() - line_height());
        const int extra = std::min(wanted, most);
        setVerticalScrollBarPolicy(wanted > most ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if (extra == extra_) return;
        extra_ = extra;
        const window_record* r = pm_window(self_);
        if (r != nullptr) pm_relayout(r->parent);
    }

    int extra_ = 0;     // pixels beyond the template's height
    int text_top_ = 0;  // of the first line, in the field
};

}  // namespace

QWidget* pm_make_grow_field(QWidget* parent, window_handle self) { return new grow_field(parent, self); }

bool pm_is_grow_field(QWidget* widget) { return dynamic_cast<grow_field*>(widget) != nullptr; }

QString pm_grow_field_text(QWidget* widget) { return static_cast<grow_field*>(widget)->text(); }

// A text set again unchanged is left alone, so that the cursor stays.
void pm_set_grow_field_text(QWidget* widget, const QString& text) {
    auto* field = static_cast<grow_field*>(widget);
    if (field->text() != text) field->setPlainText(text);
}

int pm_grow_field_extra(QWidget* widget) {
    auto* field = dynamic_cast<grow_field*>(widget);
    return field != nullptr ? field->extra() : 0;
}

// Static texts longer than their control: the lines that fit are drawn, the
// last cut with an ellipsis, and the whole text shows in the control's tool
// tip, which its parent shows for it (a static text lets the mouse through
// to what lies under it). A text that fits is drawn by the label as ever,
// with no tip.
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <climits>

#include "ua/pm_qt.h"

namespace {

class fitting_label : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* e) override {
        const QRect room = contentsRect();
        const QStringList lines = pm_fitted_lines(text(), font(), room.size(), wordWrap());
        if (lines.isEmpty()) return QLabel::paintEvent(e);
        QPainter painter(this);
        const int spacing = fontMetrics().lineSpacing();
        QRect line = wordWrap() ? QRect(room.topLeft(), QSize(room.width(), spacing)) : room;
        const Qt::Alignment align = wordWrap() ? Qt::AlignLeft | Qt::AlignTop : alignment();
        for (const QString& text : lines) {
            style()->drawItemText(&painter, line, int(align), palette(), isEnabled(), text, foregroundRole());
            line.translate(0, spacing);
        }
    }
};

// QLabel breaks lines only between words: a text fits when its lines fit
// down and each of its words across.
bool fits_wrapped(const QString& text, const QFontMetrics& metrics, const QSize& room) {
    const QRect all = metrics.boundingRect(QRect(0, 0, room.width(), INT_MAX / 2), Qt::TextWordWrap, text);
    if (all.height() > room.height()) return false;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > room.width()) return false;
    return true;
}

}  // namespace

QLabel* pm_make_label(QWidget* parent) { return new fitting_label(parent); }

QStringList pm_fitted_lines(const QString& text, const QFont& font, const QSize& room, bool wrap) {
    const QFontMetrics metrics(font);
    if (!wrap) {
        if (metrics.horizontalAdvance(text) <= room.width()) return {};
        return {metrics.elidedText(text, Qt::ElideRight, room.width())};
    }
    if (fits_wrapped(text, metrics, room)) return {};
    // Lines broken between words, or inside a word too long for one; the last
    // that fits takes the rest, cut.
    QString flowing = text;
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int most = std::max(1, room.height() / metrics.lineSpacing());
    QStringList lines;
    int rest = -1;  // where the last line shown starts, when the text goes on past it
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        if (int(lines.size()) == most - 1) {
            rest = line.textStart();
            break;
        }
        lines << flowing.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (rest < 0) return lines;
    QString last = flowing.mid(rest);
    last.replace(QChar::LineSeparator, QLatin1Char(' '));
    lines << metrics.elidedText(last.trimmed(), Qt::ElideRight, room.width());
    return lines;
}

bool pm_show_static_tip(QWidget* parent, QHelpEvent* e) {
    const QObjectList& children = parent->children();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        auto* label = qobject_cast<QLabel*>(*child);
        if (label == nullptr || !label->isVisible() || !label->geometry().contains(e->pos())) continue;
        const QStringList shown =
            pm_fitted_lines(label->text(), label->font(), label->contentsRect().size(), label->wordWrap());
        if (shown.isEmpty()) return false;  // shown whole: no tip
        QToolTip::showText(e->globalPos(), label->toolTip().isEmpty() ? label->text() : label->toolTip(),
                           label);
        return true;
    }
    return false;
}

// The list box with columns (LS_COLUMNS): a tree widget without branches,
// whose first column is the item text and whose titles sort it when clicked.
// It answers the list box messages by the order shown, so a caller that
// walks the items by index sees them as the user does.
#include <QHeaderView>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "common/nocase.h"
#include "ua/pm_qt.h"

namespace {

// The first column in the agent's order of names; the others by their text,
// equal texts by name, so that a sort by result keeps names in order.
class column_item : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override {
        int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column > 0) {
            int order = text(column).compare(other.text(column));
            if (order != 0) return order < 0;
        }
        return compare_nocase(text(0).toUtf8().constData(), other.text(0).toUtf8().constData()) < 0;
    }
};

QTreeWidgetItem* item_at(QTreeWidget* list, int16_t index) {
    return index >= 0 ? list->topLevelItem(index) : nullptr;
}

// The name shows whole in its tool tip, where the column cuts it.
msg_result insert_item(QTreeWidget* list, int16_t position, const char* text) {
    auto* item = new column_item(QStringList{pm_from_text(text)});
    item->setToolTip(0, item->text(0));
    int row = position < 0 || position > list->topLevelItemCount() ? list->topLevelItemCount() : position;
    list->insertTopLevelItem(row, item);  // while sorted, the item goes to its place in the order
    return list->indexOfTopLevelItem(item);
}

msg_result select_item(QTreeWidget* list, int16_t index, bool select) {
    QTreeWidgetItem* item = item_at(list, index);
    if (item == nullptr) return 0;
    if (select) list->setCurrentItem(item);
    item->setSelected(select);
    return 1;
}

msg_result selection(QTreeWidget* list, int16_t after) {
    for (int row = after < 0 ? 0 : after + 1; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->isSelected()) return row;
    return LIT_NONE;
}

msg_result item_text(QTreeWidget* list, msg_param first, msg_param second) {
    QTreeWidgetItem* item = item_at(list, mp_low(first));
    return pm_copy_text(item ? item->text(0) : QString(), mp_high(first),
                        static_cast<char*>(mp_pointer(second)));
}

// A column beside the first grows to its widest text (and a failed cell's
// icon) until the user sets its width by hand; it never shrinks by itself.
void fit_column(QTreeWidget* list, int column, const QString& text) {
    if (list->property("pm_widths_set").toBool()) return;
    const int margin =
        list->style()->pixelMetric(QStyle::PM_SmallIconSize) + 2 * list->fontMetrics().averageCharWidth();
    const int wanted = list->fontMetrics().horizontalAdvance(text) + margin;
    if (wanted <= list->header()->sectionSize(column)) return;
    list->setProperty("pm_fitting", true);
    list->header()->resizeSection(column, wanted);
    list->setProperty("pm_fitting", false);
}

// The columns are fitted to their texts once the texts of a refresh are all
// set, from the event loop: a width changed amid the refresh would disturb
// the order the list keeps while its cells change.
void fit_columns_soon(QTreeWidget* list) {
    if (list->property("pm_widths_set").toBool() || list->property("pm_fit_pending").toBool()) return;
    list->setProperty("pm_fit_pending", true);
    QTimer::singleShot(0, list, [list] {
        list->setProperty("pm_fit_pending", false);
        for (int c = 1; c < list->columnCount(); ++c)
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                fit_column(list, c, list->topLevelItem(row)->text(c));
    });
}

// Changed texts only, so a list refreshed every few seconds neither flickers
// nor sorts again for nothing.
msg_result set_column(QTreeWidget* list, msg_param first, const char* text) {
    QTreeWidgetItem* item = item_at(list, mp_low(first));
    int column = mp_high(first);
    if (item == nullptr || column <= 0 || column >= list->columnCount()) return 0;
    QString t = pm_from_text(text);
    if (item->text(column) != t) item->setText(column, t);
    fit_columns_soon(list);
    return 1;
}

QBrush text_brush(QTreeWidget* list, uint32_t look) {
    return list->palette().brush((look & LOOK_DIMMED) ? QPalette::Disabled : QPalette::Active,
                                 QPalette::Text);
}

// Greyed rows take the disabled text colour, marked ones the "play" icon in
// front of the name, as in the plain list box.
msg_result set_look(QTreeWidget* list, int16_t index, uint32_t look) {
    QTreeWidgetItem* item = item_at(list, index);
    if (item == nullptr) return 0;
    QBrush brush = text_brush(list, look);
    for (int c = 0; c < list->columnCount(); ++c)
        if (item->foreground(c) != brush && !item->data(c, Qt::UserRole).toBool())
            item->setForeground(c, brush);
    bool marked = !item->icon(0).isNull();
    if (marked != ((look & LOOK_MARKED) != 0))
        item->setIcon(0, (look & LOOK_MARKED) ? list->style()->standardIcon(QStyle::SP_MediaPlay) : QIcon());
    return 1;
}

// A failed cell: red text and the style's critical icon. The mark is kept in
// the cell's data, so the row's look leaves its colour alone.
msg_result set_cell_look(QTreeWidget* list, msg_param first, uint32_t look) {
    QTreeWidgetItem* item = item_at(list, mp_low(first));
    int column = mp_high(first);
    if (item == nullptr || column < 0 || column >= list->columnCount()) return 0;
    bool failed = (look & LOOK_FAILED) != 0;
    if (item->data(column, Qt::UserRole).toBool() == failed) return 1;
    item->setData(column, Qt::UserRole, failed);
    item->setForeground(column, failed ? QBrush(Qt::red) : text_brush(list, 0));
    if (column > 0)
        item->setIcon(column, failed ? list->style()->standardIcon(QStyle::SP_MessageBoxCritical) : QIcon());
    return 1;
}

}  // namespace

QWidget* pm_make_column_list(QWidget* parent, window_handle self, uint32_t style) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    list->header()->setSectionsMovable(false);
    if (!(style & LS_KEEPORDER)) {
        list->setSortingEnabled(true);
        list->sortByColumn(0, Qt::AscendingOrder);
    }
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, [self] { pm_notify_owner(self, LN_SELECT); });
    QObject::connect(list, &QTreeWidget::itemActivated, [self] { pm_notify_owner(self, LN_ENTER); });
    return list;
}

msg_result pm_column_list_procedure(window_handle window, uint16_t message, msg_param first,
                                    msg_param second) {
    auto* list = static_cast<QTreeWidget*>(pm_widget(window));
    switch (message) {
        case LM_QUERYITEMCOUNT: return list->topLevelItemCount();
        case LM_INSERTITEM:
            return insert_item(list, mp_low(first), static_cast<const char*>(mp_pointer(second)));
        case LM_DELETEITEM: delete list->takeTopLevelItem(mp_low(first)); return list->topLevelItemCount();
        case LM_QUERYSELECTION: return selection(list, mp_low(first));
        case LM_QUERYITEMTEXT: return item_text(list, first, second);
        case LM_DELETEALL: list->clear(); return 1;
        case LM_SELECTITEM: return select_item(list, mp_low(first), mp_low(second) != 0);
        case LM_SETITEMLOOK: return set_look(list, mp_low(first), uint32_t(second));
        case LM_SETITEMCOLUMN: return set_column(list, first, static_cast<const char*>(mp_pointer(second)));
        case LM_SETCELLLOOK: return set_cell_look(list, first, uint32_t(second));
        default: return win_def_window_proc(window, message, first, second);
    }
}

// The titles, tab-separated. The first column takes the room the others
// leave; each of them is as wide as its widest text (fit_column) or as the
// user drags it.
void pm_set_column_titles(QWidget* widget, const QString& titles) {
    auto* list = static_cast<QTreeWidget*>(widget);
    QStringList columns = titles.split(QLatin1Char('\t'));
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < list->columnCount(); ++c) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        fit_column(list, c, columns[c]);
    }
    QObject::connect(header, &QHeaderView::sectionResized, list, [list](int column, int, int) {
        if (column > 0 && !list->property("pm_fitting").toBool() && !list->property("pm_restoring").toBool())
            list->setProperty("pm_widths_set", true);
    });
}

QString pm_column_widths(QWidget* widget) {
    auto* list = qobject_cast<QTreeWidget*>(widget);
    if (list == nullptr || !list->property("pm_widths_set").toBool()) return QString();
    QStringList widths;
    for (int c = 1; c < list->columnCount(); ++c) widths << QString::number(list->header()->sectionSize(c));
    return widths.join(QLatin1Char(' '));
}

void pm_set_column_widths(QWidget* widget, const QString& widths) {
    auto* list = qobject_cast<QTreeWidget*>(widget);
    const QStringList sizes = widths.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (list == nullptr || sizes.size() != list->columnCount() - 1) return;
    list->setProperty("pm_restoring", true);
    for (int c = 1; c < list->columnCount(); ++c)
        list->header()->resizeSection(c, std::max(8, sizes[c - 1].toInt()));
    list->setProperty("pm_restoring", false);
    list->setProperty("pm_widths_set", true);
}

void pm_hold_sorting(QWidget* widget, bool hold) {
    auto* list = qobject_cast<QTreeWidget*>(widget);
    if (list == nullptr) return;
    if (hold && list->isSortingEnabled()) {
        list->setProperty("pm_sorting_held", true);
        list->setSortingEnabled(false);
    } else if (!hold && list->property("pm_sorting_held").toBool()) {
        list->setProperty("pm_sorting_held", false);
        list->setSortingEnabled(true);  // one sort, by the column and order shown
    }
}

QString pm_column_titles(QWidget* widget) {
    auto* list = static_cast<QTreeWidget*>(widget);
    QStringList columns;
    for (int c = 0; c < list->columnCount(); ++c) columns << list->headerItem()->text(c);
    return columns.join(QLatin1Char('\t'));
}

// A frame's menu bar, built from the menu resource of its dialog: pull-down
// menus whose items post WM_COMMAND to the frame's client, with their
// shortcuts, and the services that grey and check those items.
#include <QAction>
#include <QMenuBar>

#include "ua/pm_qt.h"

namespace {

// Looks among the frame's direct children only, so a menu bar deeper inside is not taken for the
// frame's own; null when the frame has no widget or no bar.
QMenuBar* menu_bar_of(window_handle frame) {
    QWidget* widget = pm_widget(frame);
    return widget ? widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QAction* menu_item(window_handle frame, int16_t id) {
    QMenuBar* bar = menu_bar_of(frame);
    if (bar == nullptr) return nullptr;
    // The search goes down through the pull-downs. Their own actions carry no data, and without
    // the isValid() test would read as id 0. Of items sharing an id, the first found wins.
    for (QAction* action : bar->findChildren<QAction*>())
        if (action->data().isValid() && action->data().toInt() == id) return action;
    return nullptr;
}

QAction* add_item(QMenu* menu, window_handle frame, const menu_entry& e) {
    QAction* action = menu->addAction(pm_from_text(e.text));
    action->setData(int(e.id));
    action->setCheckable((e.style & MIS_CHECKABLE) != 0);
    if (e.keys != nullptr) action->setShortcut(QKeySequence(QString::fromLatin1(e.keys)));
    const int16_t id = e.id;
    // The client is looked up at each trigger, so it may be created after the menu. Qt flips a
    // checkable item before it emits triggered, so its new state already stands when WM_COMMAND
    // arrives.
    QObject::connect(action, &QAction::triggered, [frame, id] {
        window_handle client = win_window_from_id(frame, FID_CLIENT);
        win_post_msg(client != HWND_NONE ? client : frame, WM_COMMAND, mp_from_shorts(id, CMDSRC_MENU),
                     mp_from_shorts(0, 0));
    });
    return action;
}

}  // namespace

void pm_make_menu(window_handle frame, uint16_t id) {
    const menu_template* t = menu_resource(id);
    QWidget* widget = pm_widget(frame);
    if (t == nullptr || widget == nullptr) return;
    auto* bar = new QMenuBar(widget);
    QMenu* menu = nullptr;
    for (int i = 0; i < t->count; ++i) {
        const menu_entry& e = t->entries[i];
        // Items belong to the pull-down entry last seen; any before the first pull-down are
        // dropped.
        if (e.id == MENU_PULLDOWN)
            menu = bar->addMenu(pm_from_text(e.text));
        else if (menu != nullptr)
            add_item(menu, frame, e);
    }
    // The template leaves the top of the frame free for the bar.
    bar->setGeometry(0, 0, widget->width(), bar->sizeHint().height());
    // Siblings created earlier would otherwise cover the bar, and a child added to a visible
    // parent stays hidden until shown.
    bar->raise();
    bar->show();
}

bool win_enable_menu_item(window_handle frame, int16_t id, bool enable) {
    QAction* action = menu_item(frame, id);
    if (action == nullptr) return false;
    action->setEnabled(enable);
    return true;
}

// setChecked() does not emit triggered, so checking an item from code posts no WM_COMMAND.
bool win_check_menu_item(window_handle frame, int16_t id, bool check) {
    QAction* action = menu_item(frame, id);
    if (action == nullptr) return false;
    action->setChecked(check);
    return true;
}

bool win_is_menu_item_checked(window_handle frame, int16_t id) {
    QAction* action = menu_item(frame, id);
    return action != nullptr && action->isChecked();
}

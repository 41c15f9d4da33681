// The program's tray icon: a QSystemTrayIcon with the program's icon (the
// style's computer icon when the theme has none) and one menu, whose items
// post WM_COMMAND to the window the program gave.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include "ua/pm_qt.h"

namespace {

QSystemTrayIcon* tray = nullptr;
QMenu* tray_menu = nullptr;

QAction* tray_item(int16_t id) {
    if (tray_menu == nullptr) return nullptr;
    for (QAction* action : tray_menu->actions())
        if (action->data().isValid() && action->data().toInt() == id) return action;
    return nullptr;
}

}  // namespace

bool win_tray_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool win_tray_create(window_handle window, const char* tip, const menu_entry* entries, int count) {
    win_tray_destroy();
    tray_menu = new QMenu();
    for (int i = 0; i < count; ++i) {
        const menu_entry& e = entries[i];
        QAction* action = tray_menu->addAction(pm_from_text(e.text));
        action->setData(int(e.id));
        const int16_t id = e.id;
        QObject::connect(action, &QAction::triggered, [window, id] {
            win_post_msg(window, WM_COMMAND, mp_from_shorts(id, CMDSRC_MENU), mp_from_shorts(0, 0));
        });
    }
    QIcon icon = QIcon::fromTheme(QStringLiteral("skedoua"),
                                  QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    tray = new QSystemTrayIcon(icon);
    tray->setToolTip(pm_from_text(tip));
    tray->setContextMenu(tray_menu);
    // A click on the icon (not the menu's button) is the menu's first item.
    if (count > 0) {
        const int16_t first = entries[0].id;
        QObject::connect(tray, &QSystemTrayIcon::activated,
                         [window, first](QSystemTrayIcon::ActivationReason why) {
                             if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                                 win_post_msg(window, WM_COMMAND, mp_from_shorts(first, CMDSRC_MENU),
                                              mp_from_shorts(0, 0));
                         });
    }
    if (win_tray_available()) tray->show();
    return true;
}

bool win_tray_set_item(int16_t id, const char* text, bool enable) {
    QAction* action = tray_item(id);
    if (action == nullptr) return false;
    if (action->text() != pm_from_text(text)) action->setText(pm_from_text(text));
    action->setEnabled(enable);
    return true;
}

void win_tray_destroy() {
    delete tray;
    delete tray_menu;
    tray = nullptr;
    tray_menu = nullptr;
}

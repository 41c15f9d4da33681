// The message box: a modal Qt message box with the given title, text, icon
// and buttons, above the owner's window.
#include <QMessageBox>

#include "ua/pm_qt.h"

namespace {

struct icon_entry {
    uint32_t style;
    QMessageBox::Icon icon;
};

constexpr uint32_t MB_ICON_MASK = 0x00F0;

const icon_entry icon_table[] = {
    {MB_ICONQUESTION, QMessageBox::Question},
    {MB_ICONEXCLAMATION, QMessageBox::Warning},
    {MB_ICONASTERISK, QMessageBox::Information},
    {MB_ICONHAND, QMessageBox::Critical},
};

QMessageBox::Icon box_icon(uint32_t style) {
    for (const icon_entry& e : icon_table)
        if ((style & MB_ICON_MASK) == e.style) return e.icon;
    return QMessageBox::NoIcon;
}

// The top-level widget of the owner, if it has one on screen.
QWidget* owner_widget(window_handle owner) {
    QWidget* widget = pm_widget(owner);
    return widget ? widget->window() : nullptr;
}

}  // namespace

uint16_t win_message_box(window_handle, window_handle owner, const char* text, const char* title, uint16_t,
                         uint32_t style) {
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (style & MB_OKCANCEL) buttons |= QMessageBox::Cancel;
    QMessageBox box(box_icon(style), pm_from_text(title), pm_from_text(text), buttons, owner_widget(owner));
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok ? MBID_OK : MBID_CANCEL;
}

// The message queue and loops over Qt's event loop: posting, getting and
// dispatching messages, and running a dialog modally until it is dismissed.
// Qt's callbacks only post; procedures run when a loop dispatches. Any
// thread may post; everything else runs on the window thread.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <deque>
#include <mutex>

#include "ua/pm_qt.h"

namespace {

std::deque<queue_message> message_queue;  // guarded by queue_mutex
std::mutex queue_mutex;
QEventLoop* waiting = nullptr;  // the Qt loop run while the queue is empty (window thread only)

bool queue_empty() {
    std::lock_guard<std::mutex> lock(queue_mutex);
    return message_queue.empty();
}

// Runs Qt's loop until a message is queued.
void wait_for_message() {
    while (queue_empty()) {
        QEventLoop loop;
        QEventLoop* outer = waiting;
        waiting = &loop;
        loop.exec();
        waiting = outer;
    }
}

// The front message, removed or not; false when there is none.
bool front_message(queue_message* out, bool remove) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (message_queue.empty()) return false;
    *out = message_queue.front();
    if (remove) message_queue.pop_front();
    return true;
}

}  // namespace

bool win_in_message_thread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void pm_wake() {
    if (!win_in_message_thread()) {
        // The waiting loop belongs to the window thread: ask it to wake itself.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { pm_wake(); }, Qt::QueuedConnection);
        return;
    }
    if (waiting != nullptr) waiting->quit();
}

bool win_create_msg_queue(int) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    message_queue.clear();
    return true;
}

bool win_destroy_msg_queue() {
    std::lock_guard<std::mutex> lock(queue_mutex);
    message_queue.clear();
    return true;
}

bool win_post_msg(window_handle window, uint16_t message, msg_param first, msg_param second) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        message_queue.push_back(queue_message{window, message, first, second});
    }
    pm_wake();
    return true;
}

bool pm_message_waiting(window_handle window, uint16_t message, msg_param first) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    for (const queue_message& m : message_queue)
        if (m.window == window && m.message == message && m.first == first) return true;
    return false;
}

void pm_drop_messages(window_handle window) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    std::erase_if(message_queue, [window](const queue_message& m) { return m.window == window; });
}

void pm_drop_messages(window_handle window, uint16_t message) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    std::erase_if(message_queue, [window, message](const queue_message& m) {
        return m.window == window && m.message == message;
    });
}

bool win_get_msg(queue_message* out, window_handle, uint16_t, uint16_t) {
    wait_for_message();
    front_message(out, true);
    return out->message != WM_QUIT;
}

bool win_peek_msg(queue_message* out, bool remove) { return front_message(out, remove); }

msg_result win_dispatch_msg(const queue_message* message) {
    return win_send_msg(message->window, message->message, message->first, message->second);
}

// Shows the dialog above its owner and serves every message, for any window,
// until the dialog is dismissed. A WM_QUIT ends the dialog and is queued again
// for the loop outside.
uint16_t win_process_dlg(window_handle dialog) {
    window_record* record = pm_window(dialog);
    if (record == nullptr) return 0;
    record->dismissed = false;
    record->widget->setWindowModality(Qt::ApplicationModal);
    record->widget->show();
    record->widget->activateWindow();
    for (;;) {
        record = pm_window(dialog);
        if (record == nullptr) return 0;
        if (record->dismissed) return record->dismiss_result;
        wait_for_message();
        queue_message m;
        front_message(&m, true);
        if (m.message == WM_QUIT) {
            win_dismiss_dlg(dialog, 0);
            win_post_msg(m.window, m.message, m.first, m.second);
            continue;
        }
        win_dispatch_msg(&m);
    }
}

bool win_dismiss_dlg(window_handle dialog, uint16_t result) {
    window_record* record = pm_window(dialog);
    if (record == nullptr) return false;
    record->dismissed = true;
    record->dismiss_result = result;
    record->widget->hide();
    pm_wake();
    return true;
}

// Window timers: each (window, id) pair has one Qt timer that posts WM_TIMER
// to the window. A timer never queues a second WM_TIMER while one still
// waits, so a busy window does not fall behind with a pile of them.
#include <QTimer>
#include <map>
#include <utility>

#include "ua/pm_qt.h"

namespace {

std::map<std::pair<window_handle, uint16_t>, QTimer*> timers;

}  // namespace

bool win_start_timer(window_handle window, uint16_t id, long milliseconds) {
    if (pm_window(window) == nullptr) return false;
    QTimer*& timer = timers[{window, id}];
    if (timer == nullptr) {
        timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [window, id] {
            if (!pm_message_waiting(window, WM_TIMER, mp_from_shorts(int16_t(id), 0)))
                win_post_msg(window, WM_TIMER, mp_from_shorts(int16_t(id), 0), 0);
        });
    }
    timer->start(int(milliseconds));
    return true;
}

bool win_stop_timer(window_handle window, uint16_t id) {
    auto found = timers.find({window, id});
    if (found == timers.end()) return false;
    delete found->second;
    timers.erase(found);
    return true;
}

void pm_stop_timers(window_handle window) {
    for (auto t = timers.begin(); t != timers.end();) {
        if (t->first.first == window) {
            delete t->second;
            t = timers.erase(t);
        } else {
            ++t;
        }
    }
}

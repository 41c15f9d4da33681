// Desktop notifications through org.freedesktop.Notifications on the session
// bus, the program's own bus name, and the actions the service reports back
// (ActionInvoked), which become WM_NOTIFY_ACTION to the window that sent the
// notification.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <string>
#include <vector>

#include "ua/pm_qt.h"

namespace {

const char NOTIFY_SERVICE[] = "org.freedesktop.Notifications";
const char NOTIFY_PATH[] = "/org/freedesktop/Notifications";
constexpr int BUS_TIMEOUT_MS = 3000;  // a service that does not answer holds the window no longer

struct sent_notification {
    window_handle window;
    std::vector<std::string> keys;  // the action keys in the order given
};

// Where each notification's actions go, by the service's id.
std::map<uint32_t, sent_notification> sent;

// Receives the service's signal; a slot needs a QObject of its own.
class action_listener : public QObject {
    Q_OBJECT
  public slots:
    void invoked(uint id, const QString& key) {
        auto it = sent.find(id);
        if (it == sent.end()) return;
        const std::vector<std::string>& keys = it->second.keys;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key.toStdString())
                win_post_msg(it->second.window, WM_NOTIFY_ACTION, msg_param(id), msg_param(i));
    }
    void closed(uint id, uint) { sent.erase(id); }
};

action_listener* listener = nullptr;

void listen_once() {
    if (listener != nullptr) return;
    listener = new action_listener;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, "ActionInvoked", listener,
                SLOT(invoked(uint, QString)));
    bus.connect(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, "NotificationClosed", listener,
                SLOT(closed(uint, uint)));
}

// A session bus to talk to: its address in the environment, or the socket
// of the user's session. Without either there is none (libdbus would try to
// launch one).
bool have_session_bus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

// The body is markup for most services, and some read the title so too
// (an event named "<b>x</b>"): the text stays text.
QString escaped(const char* text) { return pm_from_text(text).toHtmlEscaped(); }

}  // namespace

bool win_notify_available() {
    if (!have_session_bus()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    QDBusReply<bool> reply = bus.interface()->isServiceRegistered(NOTIFY_SERVICE);
    if (reply.isValid() && reply.value()) return true;
    // A service started on demand answers its first call.
    QDBusInterface service(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, bus);
    service.setTimeout(BUS_TIMEOUT_MS);
    return service.call("GetServerInformation").type() == QDBusMessage::ReplyMessage;
}

uint32_t win_notify(window_handle window, const char* title, const char* body, const char* const* actions,
                    int count) {
    if (!have_session_bus()) return 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return 0;
    listen_once();
    QStringList pairs;
    sent_notification record{window, {}};
    for (int i = 0; i < count; ++i) {
        std::string key = i == 0 ? "default" : "action-" + std::to_string(i);
        pairs << QString::fromStdString(key) << pm_from_text(actions[i]);
        record.keys.push_back(key);
    }
    QDBusInterface service(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, bus);
    service.setTimeout(BUS_TIMEOUT_MS);
    QDBusReply<uint> reply =
        service.call("Notify", QStringLiteral("skedo"), uint(0), QStringLiteral("skedoua"), escaped(title),
                     escaped(body), pairs, QVariantMap(), int(-1));
    if (!reply.isValid()) return 0;
    sent[reply.value()] = record;
    return reply.value();
}

bool win_bus_claim_name(const char* name) {
    if (!have_session_bus()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.registerService(QString::fromLatin1(name));
}

bool win_bus_name_taken(const char* name) {
    if (!have_session_bus()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    QDBusReply<bool> reply = bus.interface()->isServiceRegistered(QString::fromLatin1(name));
    return reply.isValid() && reply.value();
}

#include "pm_notify.moc"

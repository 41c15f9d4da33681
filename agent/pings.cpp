// The pings in flight and waiting: one curl multi handle whose sockets and
// timer the loop watches (curl's socket and timer callbacks keep them here),
// each event's pings sent one after another in the order of its runs.
#include "agent/pings.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/log.h"
#include "common/nocase.h"
#include "common/os2svc.h"

namespace {

constexpr long REQUEST_LIMIT_MS = 10000;
constexpr int TRIES = 3;
constexpr std::size_t BODY_MOST = 10 * 1024;
constexpr time_value FAILURE_TOLD_EVERY = 3600;

struct ping {
    std::string event;
    std::string url;   // with its suffix
    std::string body;  // posted when not empty (the end), else a GET (the start)
    int tries = 0;
    CURL* easy = nullptr;  // while in flight
    char error[CURL_ERROR_SIZE] = "";
};

// libcurl is loaded at the first ping, not with the agent: with what it
// loads in turn (TLS, Kerberos, LDAP) it would take about 5.5 MiB of every
// agent's memory, and most agents send no ping.
struct curl_library {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
};

curl_library curl{};
bool load_failure_told = false;

template <typename Function>
bool find_function(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// The library's functions, or false with dlerror's reason and none of them
// kept: a library that lacks one is not used at all, at this ping or a later.
bool load_curl(std::string* why) {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    const bool found = library != nullptr && find_function(library, "curl_global_init", &curl.global_init) &&
                       find_function(library, "curl_multi_init", &curl.multi_init) &&
                       find_function(library, "curl_multi_setopt", &curl.multi_setopt) &&
                       find_function(library, "curl_multi_add_handle", &curl.multi_add_handle) &&
                       find_function(library, "curl_multi_remove_handle", &curl.multi_remove_handle) &&
                       find_function(library, "curl_multi_socket_action", &curl.multi_socket_action) &&
                       find_function(library, "curl_multi_info_read", &curl.multi_info_read) &&
                       find_function(library, "curl_easy_init", &curl.easy_init) &&
                       find_function(library, "curl_easy_setopt", &curl.easy_setopt) &&
                       find_function(library, "curl_easy_getinfo", &curl.easy_getinfo) &&
                       find_function(library, "curl_easy_cleanup", &curl.easy_cleanup);
    if (found) return true;
    const char* reason = dlerror();
    *why = reason != nullptr ? reason : "unknown";
    curl = curl_library{};
    if (library != nullptr) dlclose(library);
    return false;
}

CURLM* multi = nullptr;
std::vector<std::unique_ptr<ping>> pings;        // in the order they were asked for
std::map<int, int> sockets;                      // curl's sockets and what it waits for (CURL_POLL_*)
int64_t timer_at = 0;                            // svc_monotonic_ms; 0: none
std::map<std::string, time_value> failure_told;  // by event (folded), when its last failure was logged

int on_socket(CURL*, curl_socket_t s, int what, void*, void*) {
    if (what == CURL_POLL_REMOVE)
        sockets.erase(int(s));
    else
        sockets[int(s)] = what;
    return 0;
}

int on_timer(CURLM*, long timeout_ms, void*) {
    timer_at = timeout_ms < 0 ? 0 : svc_monotonic_ms() + timeout_ms;
    return 0;
}

bool ready() {
    if (multi != nullptr) return true;
    std::string why;
    if (curl.global_init == nullptr && !load_curl(&why)) {
        if (!load_failure_told) {  // once: every run of the event would say it again
            load_failure_told = true;
            get_log();
            log_writef("Pings are not sent: libcurl could not be loaded (%.120s)", why.c_str());
            rel_log();
        }
        return false;
    }
    if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    multi = curl.multi_init();
    if (multi == nullptr) return false;
    curl.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, on_timer);
    return true;
}

std::string folded(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

// "https://host:port" of the URL, without a user, path or query.
std::string monitor_of(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t to = url.find_first_of("/?#", from);
    if (to == std::string::npos) to = url.size();
    std::string host = url.substr(from, to - from);
    const std::size_t at = host.rfind('@');
    if (at != std::string::npos) host = host.substr(at + 1);
    return url.substr(0, from) + host;
}

void start_easy(ping& p) {
    p.easy = curl.easy_init();
    if (p.easy == nullptr) return;
    curl.easy_setopt(p.easy, CURLOPT_URL, p.url.c_str());
    curl.easy_setopt(p.easy, CURLOPT_PRIVATE, &p);
    curl.easy_setopt(p.easy, CURLOPT_ERRORBUFFER, p.error);
    curl.easy_setopt(p.easy, CURLOPT_TIMEOUT_MS, REQUEST_LIMIT_MS);
    curl.easy_setopt(p.easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(p.easy, CURLOPT_FAILONERROR, 1L);
    curl.easy_setopt(p.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(p.easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(p.easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(p.easy, CURLOPT_MAXREDIRS, 3L);
    curl.easy_setopt(p.easy, CURLOPT_USERAGENT, "skedoba");
    if (!p.body.empty()) {
        curl.easy_setopt(p.easy, CURLOPT_POSTFIELDS, p.body.data());
        curl.easy_setopt(p.easy, CURLOPT_POSTFIELDSIZE, long(p.body.size()));
    }
    curl.multi_add_handle(multi, p.easy);
}

// Starts the first waiting ping of each event that has none in flight.
void start_waiting() {
    std::vector<std::string> busy;
    for (auto& p : pings) {
        const std::string key = folded(p->event);
        if (std::find(busy.begin(), busy.end(), key) != busy.end()) continue;
        busy.push_back(key);
        if (p->easy == nullptr) start_easy(*p);
    }
}

void tell_failure(const ping& p) {
    const time_value now = svc_time_now();
    time_value& told = failure_told[folded(p.event)];
    if (told != 0 && now - told < FAILURE_TOLD_EVERY) return;
    told = now;
    get_log();
    log_writef("Ping of \"%.99s\" to %.60s failed after %d tries: %.60s", p.event.c_str(),
               monitor_of(p.url).c_str(), TRIES, p.error[0] != '\0' ? p.error : "no answer");
    rel_log();
}

// The pings curl has finished: done, tried again, or given up and told.
void finish_done() {
    int left = 0;
    while (CURLMsg* message = curl.multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        ping* p = nullptr;
        curl.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &p);
        const bool ok = message->data.result == CURLE_OK;
        curl.multi_remove_handle(multi, message->easy_handle);
        curl.easy_cleanup(message->easy_handle);
        if (p == nullptr) continue;
        p->easy = nullptr;
        if (!ok && ++p->tries < TRIES) continue;  // started again below
        if (!ok) tell_failure(*p);
        pings.erase(std::find_if(pings.begin(), pings.end(), [&](const auto& q) { return q.get() == p; }));
    }
    start_waiting();
}

void add(const char* name, const std::string& url, std::string body) {
    if (url.empty() || !ready()) return;
    auto p = std::make_unique<ping>();
    p->event = name;
    p->url = url;
    p->body = std::move(body);
    pings.push_back(std::move(p));
    start_waiting();
    int running = 0;
    curl.multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    finish_done();
}

void on_ready(void* data) {
    const int fd = int(reinterpret_cast<intptr_t>(data));
    auto known = sockets.find(fd);
    if (known == sockets.end()) return;
    const int what = known->second;
    int flags = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) flags |= CURL_CSELECT_IN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) flags |= CURL_CSELECT_OUT;
    int running = 0;
    curl.multi_socket_action(multi, fd, flags, &running);
    finish_done();
}

}  // namespace

void pings_run_start(const char* name, const std::string& url) {
    if (!url.empty()) add(name, url + "/start", "");
}

void pings_run_end(const char* name, const std::string& url, run_result result, int32_t code,
                   const std::string& output) {
    if (url.empty()) return;
    std::string suffix = "/fail";
    if (result == RUN_OK) suffix = "";
    if (result == RUN_STATUS && code >= 0 && code <= 255) suffix = "/" + std::to_string(code);
    std::string body = output.size() > BODY_MOST ? output.substr(output.size() - BODY_MOST) : output;
    // An empty end would go as a GET: one byte less than nothing is still a POST.
    if (body.empty()) body = "\n";
    add(name, url + suffix, std::move(body));
}

void pings_sources(loop_sources& sources) {
    for (const auto& [fd, what] : sockets) {
        short events = 0;
        if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
        if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
        if (events != 0) sources.push_back({fd, on_ready, reinterpret_cast<void*>(intptr_t(fd)), events});
    }
}

int64_t pings_next_limit_ms() { return timer_at; }

void pings_on_limits(int64_t now_ms) {
    if (multi == nullptr || timer_at == 0 || now_ms < timer_at) return;
    timer_at = 0;
    int running = 0;
    curl.multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    finish_done();
}

int pings_pending() { return int(pings.size()); }

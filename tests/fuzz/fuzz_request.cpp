// libFuzzer target for the agent's request handling: each input is one
// message, sent over the real socket, taken by the agent's own accept and
// served by its serve_message (length check, dispatch, handler) against
// a small event list, with the database rewritten in a temporary directory on
// a memory file system. A raise that ends the agent is a finding, and so is a
// change acknowledged with RP_OK that the file does not hold exactly, or a
// refused request that changed the list.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/log.h"
#include "agent/scheduler.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "database/database.h"
#include "event/pack.h"
#include "kept_notices.h"
#include "protocol/environment.h"
#include "protocol/message.h"
#include "protocol/next.h"
#include "protocol/pages.h"
#include "protocol/request_kinds.h"
#include "protocol/retries.h"
#include "protocol/running.h"
#include "protocol/runs.h"
#include "protocol/waiting.h"

// The agent's request loop pieces live in its entry file's anonymous
// namespace; including that file here reaches them as they are.
#define main skedoba_main
#include "agent/main.cpp"
#undef main

namespace {

std::string work_dir;
std::string db_path;
std::string log_path;
std::string socket_path;

std::vector<std::string> noted;  // the texts noted since it was last cleared

int16_t quiet_note(int16_t, const char* text) {
    noted.push_back(text);
    return 0;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_request: %s\n", what);
    std::abort();
}

void remove_work_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
}

void make_work_dir() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/skedo-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    work_dir = pattern;
    std::atexit(remove_work_dir);
    mkdir((work_dir + "/data").c_str(), 0700);
    mkdir((work_dir + "/run").c_str(), 0700);
    setenv("XDG_DATA_HOME", (work_dir + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (work_dir + "/run").c_str(), 1);
    setenv("TZ", "UTC0", 1);
    tzset();
    db_path = work_dir + "/skedo.db";
    log_path = work_dir + "/skedo.log";
    database_name = db_path.c_str();
    log_name = log_path.c_str();
}

// What the agent's start-up makes, minus the database and the scheduler: the
// run history is there, empty, for the requests that read it.
void start_agent_side() {
    open_history();
    main_conditions = condition_list_new(0, 1);
    set_catch_all(main_conditions, 1, quiet_note);
    request_conditions = condition_list_new(0, 0);
    set_catch_all(request_conditions, 1, nullptr);
    if (dos_create_sem(0, &event_sem, "\\SEM\\SKBAEVNT") != 0) fail("semaphore");
    if (dos_make_nmpipe(pipe_name, &request_pipe) != 0) fail("pipe");
    socket_path = svc_host_path(pipe_name);
}

void add_base_event(const char* name, int hour, int16_t first_year) {
    event_reset();
    event_name(name);
    event_action("true --flag \"quoted arg\"");
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    event_hour(hour);
    event_minute(30);
    if (first_year > 0) event_year(first_year, int16_t(first_year + 10));
    event_insert(event_node_new("fuzz", event_make()));
}

void reset_list() {
    while (event_list != nullptr) {
        event_node* node = event_list;
        event_unlink(node);
        event_node_free(node);
    }
    add_base_event("a", 3, 0);
    add_base_event("B", 9, 2020);
    add_base_event("c", 17, 0);
}

std::string block_of(const event* ev) { return db_event_block(ev).get(); }

// The list's events as the file holds them. Each must also fit in a reply,
// or a get of it would end the agent.
std::vector<std::string> list_blocks() {
    std::vector<std::string> blocks;
    for (const event_node* node = event_list; node != nullptr; node = node->next) {
        if (packed_size(node->event) > event_packed_room(node->event)) fail("event too large for a reply");
        blocks.push_back(block_of(node->event));
    }
    return blocks;
}

const char* collect_block(owned<event> made, int, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(block_of(made.get()));
    return nullptr;
}

int connect_client() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
    return fd;
}

// One connection as the agent's loop serves it: one read, the answer, one write.
void serve_one(void*) {
    int connection = -1;
    if (svc_pipe_accept(request_pipe, &connection) != 0) fail("accept");
    unsigned char request[MESSAGE_SIZE];
    unsigned char reply[MESSAGE_SIZE];
    std::size_t received = 0;
    if (svc_connection_receive(connection, request, sizeof request, &received) == 0) {
        serve_message(request, received, reply);
        std::size_t sent = 0;
        svc_connection_send(connection, reply, message_length(reply), &sent);
    }
    svc_connection_close(connection);
}

// The reply is one whole message whose length field is what arrived, and
// the clients' readers take it.
uint16_t check_reply(const unsigned char* reply, ssize_t size) {
    if (size < HEADER_SIZE || size > MESSAGE_SIZE) fail("reply size");
    if (message_length(reply) != size) fail("reply length field");
    uint16_t type = message_type(reply);
    uint8_t flags;
    if (type == RP_EVENT) {
        // Read whole and freed: the reader must take any event reply.
        const owned<event> unpacked{reply_unpack(reply)};
    } else if (type == RP_ERROR) {
        if (std::memchr(reply + 6, 0, size - 6) == nullptr) fail("error text");
    } else if (type == RP_STATUS) {
        event_status entries[MESSAGE_SIZE / 8];
        if (read_status_reply(reply, &flags, entries, MESSAGE_SIZE / 8) < 0) fail("status reply");
    } else if (type == RP_HISTORY) {
        run_record runs[HISTORY_PAGE_MAX];
        if (read_history_reply(reply, &flags, runs, HISTORY_PAGE_MAX) < 0) fail("history reply");
    } else if (type == RP_OUTPUT) {
        int64_t total;
        bool running;
        const unsigned char* data;
        if (read_output_reply(reply, &total, &running, &data) < 0) fail("output reply");
    } else if (type == RP_TIMES) {
        const int count = reply_times_count(reply);
        if (count < 0 || count > TIMES_MOST) fail("times reply");
        for (int i = 0; i < count; ++i) (void)reply_times_moment(reply, i);
    } else if (type == RP_NAMES) {
        // Each name follows the one before it.
        struct climbing {
            std::string last;
            bool climbs = true;
        } names;
        auto put = [](const char* name, void* context) {
            auto* c = static_cast<climbing*>(context);
            if (compare_nocase(name, c->last.c_str()) <= 0) c->climbs = false;
            c->last = name;
        };
        if (read_names_reply(reply, &flags, put, &names) < 0 || !names.climbs) fail("names reply");
    } else if (type == RP_STATUS_ROWS) {
        event_status rows[STATUS_ROWS_PAGE_MAX];
        if (read_status_rows_reply(reply, &flags, rows, STATUS_ROWS_PAGE_MAX) < 0) fail("status rows reply");
    } else if (type == RP_RUNNING) {
        static running_entry entries[MESSAGE_SIZE];
        bool more = false;
        if (read_running_reply(reply, entries, MESSAGE_SIZE, &more) < 0) fail("running reply");
    } else if (type == RP_ENVIRONMENT) {
        std::string directory;
        std::vector<std::string> variables;
        if (!read_environment_reply(reply, size, &directory, &variables)) fail("environment reply");
    } else if (type == RP_RETRIES) {
        static planned_retry entries[MESSAGE_SIZE];
        bool more = false;
        if (read_retries_reply(reply, entries, MESSAGE_SIZE, &more) < 0) fail("retries reply");
    } else if (type == RP_WAITING) {
        std::vector<waiting_entry> entries;
        bool more = false;
        if (read_waiting_reply(reply, &entries, &more) < 0) fail("waiting reply");
    } else if (type < RP_OK || type > RP_STATUS_ROWS) {
        fail("reply type");
    }
    return type;
}

// Whether the table of request kinds lets the type rewrite the file.
bool may_write(uint16_t type) {
    const request_kind* kind = request_kind_of(type);
    return kind != nullptr && kind->changes_database;
}

// An add, modify or delete answered RP_OK always rewrites the file; the
// others of the table that may (enable, disable) only when the flag changes.
bool wrote_change(uint16_t type) {
    if (type == RQ_ADD || type == RQ_MODIFY || type == RQ_DEL) return true;
    return may_write(type) && access(db_path.c_str(), F_OK) == 0;
}

// An acknowledged change is in the file exactly as the list holds it, and the
// file reads back noted only for what the writer keeps on purpose; anything
// else leaves list and file alone.
void check_state(uint16_t request_type, uint16_t reply_type, std::vector<std::string> before) {
    std::vector<std::string> after = list_blocks();
    const bool rewritten = access(db_path.c_str(), F_OK) == 0;
    if (reply_type == RP_OK && wrote_change(request_type)) {
        std::vector<std::string> stored;
        noted.clear();
        db_read_file(database_name, 0, collect_block, &stored);
        for (const std::string& text : noted)
            if (!kept_on_purpose(text)) fail(("notice reading the file: " + text).c_str());
        if (stored != after) {
            for (const std::string& b : after) std::fprintf(stderr, "list:\n%s", b.c_str());
            for (const std::string& b : stored) std::fprintf(stderr, "file:\n%s", b.c_str());
            fail("file differs from the list");
        }
        std::ptrdiff_t grown = std::ptrdiff_t(after.size()) - std::ptrdiff_t(before.size());
        if (grown != (request_type == RQ_ADD ? 1 : request_type == RQ_DEL ? -1 : 0))
            fail("event count after a change");
        return;
    }
    if (rewritten) fail("file written without a change");
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (before != after) fail("list changed without RP_OK");
}

// One seed for every kind of request, named for its kind: its header and the
// name "a", into the first corpus folder of the command line, beside the
// hand-made seeds there.
void write_kind_seeds(int argc, char** argv) {
    const char* folder = nullptr;
    for (int i = 1; i < argc && folder == nullptr; ++i)
        if (argv[i][0] != '-') folder = argv[i];
    if (folder == nullptr) return;
    for (std::size_t i = 0; i < request_kind_count; ++i) {
        const unsigned char seed[] = {
            uint8_t(request_kinds[i].type), uint8_t(request_kinds[i].type >> 8), 7, 0, 'a', 0, 0};
        const std::string path = std::string(folder) + "/kind_" + request_kinds[i].name;
        if (FILE* file = std::fopen(path.c_str(), "wbx")) {
            std::fwrite(seed, 1, sizeof seed, file);
            std::fclose(file);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    write_kind_seeds(*argc, *argv);
    make_work_dir();
    start_agent_side();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    reset_list();
    unlink(db_path.c_str());
    std::vector<std::string> before = list_blocks();

    int client = connect_client();
    if (send(client, data, size, MSG_NOSIGNAL) != ssize_t(size)) fail("send");
    shutdown(client, SHUT_WR);  // nothing more comes: the read never waits
    intercept_error(serve_one, nullptr, main_conditions);
    unsigned char reply[1024];
    ssize_t got = recv(client, reply, sizeof reply, MSG_DONTWAIT);
    close(client);
    uint16_t request_type = size >= 2 ? uint16_t(data[0] | data[1] << 8) : 0xFFFF;
    bool answered = got > 0;
    // Only a read failure (nothing came) goes without a reply.
    if (!answered && size > 0) fail("no reply");
    uint16_t reply_type = answered ? check_reply(reply, got) : 0;
    check_state(request_type, reply_type, before);
    return 0;
}

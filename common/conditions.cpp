// The error-condition system: lists, the frame stack, raise and note, and the
// message ring. A raise travels as a C++ exception that only the trap_error
// owning the chosen frame catches, so destructors on the way run.
#include "common/conditions.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

struct error_frame {
    error_frame* next;
    int16_t kind;
    void* jump;  // receiving frames: identity of the owning trap_error call
    condition_list* list;
    const char** message_out;
    std::thread::id owner;  // the thread that pushed the frame
};

// What a raise throws: only the trap_error whose jump matches catches it.
struct condition_jump {
    void* jump;
    int16_t value;
};

constexpr int RING_SLOTS = 20;

error_frame* error_frames = nullptr;
// Guards the frame stack and the ring; never held while a handler runs.
std::mutex frames_mutex;

const char* ring[RING_SLOTS];
std::atomic<condition_handler> last_words{nullptr};
int16_t ring_next = 0;

void write_default_line(int16_t code, const char* message) {
    std::fprintf(stderr, "note_error: condition=%d; %s\n", code, message);
    std::fflush(stderr);
}

[[noreturn]] void fatal_exit() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// Unlinks `frame` (which must be on the stack) and frees it. Lock held.
void unlink_frame(error_frame* frame) {
    error_frame** link = &error_frames;
    while (*link != frame) link = &(*link)->next;
    *link = frame->next;
    std::free(frame);
}

void push_frame(int16_t kind, void* jump, condition_list* list, const char** message_out,
                const char* failure) {
    auto* frame = static_cast<error_frame*>(std::malloc(sizeof(error_frame)));
    if (frame == nullptr) return_error(COND_CONDITIONS_NO_MEMORY, failure);
    frame->kind = kind;
    frame->jump = jump;
    frame->list = list;
    frame->message_out = message_out;
    frame->owner = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(frames_mutex);
    frame->next = error_frames;
    error_frames = frame;
}

// Entry index (1-based) of `code` in `list`, or 0.
int16_t match_entry(const condition_list* list, int16_t code) {
    for (int16_t k = 0; k < list->count; ++k)
        if (list->entries[k].code == code) return int16_t(k + 1);
    return 0;
}

void format_into_error_text(const char* format, va_list args) {
    // vsnprintf cuts a longer text to 99 characters and its NUL.
    std::vsnprintf(error_text, sizeof error_text, format, args);
}

}  // namespace

thread_local char error_text[ERROR_TEXT_SIZE];

condition_list* condition_list_new(int16_t capacity, int16_t has_handlers) {
    if (capacity < 0) capacity = 0;
    size_t size = sizeof(condition_list) + sizeof(condition_entry) * size_t(capacity);
    auto* list = static_cast<condition_list*>(std::malloc(size));
    if (list == nullptr) return_error(COND_CONDITIONS_NO_MEMORY, "Out of memory in condition_list()");
    list->count = 0;
    list->capacity = capacity;
    list->flags = 0;
    list->has_handlers = has_handlers ? 1 : 0;
    list->caught = 0;
    list->default_handler = nullptr;
    list->entries = reinterpret_cast<condition_entry*>(list + 1);
    return list;
}

void add_condition(condition_list* list, int16_t code, condition_handler handler) {
    if (match_entry(list, code) != 0) return;
    if (list->count + 1 > list->capacity)
        return_error(COND_LIST_FULL, "Condition list full in add_condition()");
    condition_entry& entry = list->entries[list->count];
    entry.code = code;
    entry.handler = list->has_handlers ? handler : nullptr;
    ++list->count;
}

void remove_condition(condition_list* list, int16_t code) {
    int16_t k = match_entry(list, code);
    if (k == 0) return;
    for (int16_t i = k; i < list->count; ++i) list->entries[i - 1] = list->entries[i];
    --list->count;
}

void set_catch_all(condition_list* list, int on, condition_handler handler) {
    if (on) {
        list->flags |= CATCH_ALL;
        if (list->has_handlers) list->default_handler = handler;
    } else {
        list->flags &= uint16_t(~CATCH_ALL);
    }
}

void set_last_words(condition_handler handler) { last_words = handler; }

static void receive_error(void* jump, condition_list* list, const char** message_out) {
    push_frame(FRAME_RECEIVING, jump, list, message_out, "Out of memory in receive_error()");
}

static void end_receive(void* jump) {
    std::lock_guard<std::mutex> lock(frames_mutex);
    std::thread::id self = std::this_thread::get_id();
    error_frame* frame = error_frames;
    while (frame != nullptr) {
        error_frame* next = frame->next;
        if (frame->owner == self) {
            bool last = frame->kind == FRAME_RECEIVING && frame->jump == jump;
            unlink_frame(frame);
            if (last) return;
        }
        frame = next;
    }
}

int16_t trap_error(error_body function, void* argument, condition_list* list, const char** message_out) {
    // The address of a local is unique among the live trap_error calls.
    char identity;
    void* jump = &identity;
    receive_error(jump, list, message_out);
    try {
        function(argument);
    } catch (const condition_jump& raised) {
        if (raised.jump != jump) throw;
        return raised.value;  // return_error has already popped the frame
    }
    end_receive(jump);
    return 0;
}

void intercept_error(error_body function, void* argument, condition_list* list) {
    push_frame(FRAME_INTERCEPTING, nullptr, list, nullptr, "Out of memory in intercept_error()");
    error_frame* own;
    {
        std::lock_guard<std::mutex> lock(frames_mutex);
        own = error_frames;
    }
    function(argument);
    // Remove this thread's frames still above our own, then our own.
    std::lock_guard<std::mutex> lock(frames_mutex);
    std::thread::id self = std::this_thread::get_id();
    error_frame* frame = error_frames;
    while (frame != nullptr) {
        error_frame* next = frame->next;
        bool last = frame == own;
        if (frame->owner == self) unlink_frame(frame);
        if (last) return;
        frame = next;
    }
}

static const char* save_message(const char* message) {
    std::lock_guard<std::mutex> lock(frames_mutex);
    const char* kept = nullptr;
    for (int i = (ring_next + 1) % RING_SLOTS; i != ring_next; i = (i + 1) % RING_SLOTS) {
        if (ring[i] == message) {
            ring[i] = nullptr;
            kept = message;
            break;
        }
    }
    if (kept == nullptr) {
        char* copy = strdup(message);
        if (copy == nullptr) {
            std::fputs("Fatal memory allocation error in error handling system.\n", stderr);
            fatal_exit();
        }
        kept = copy;
    }
    std::free(const_cast<char*>(ring[ring_next]));
    ring[ring_next] = kept;
    ring_next = int16_t((ring_next + 1) % RING_SLOTS);
    return kept;
}

void return_error(int16_t code, const char* message) {
    const char* kept = save_message(message);
    void* jump = nullptr;
    int16_t value = 0;
    {
        std::lock_guard<std::mutex> lock(frames_mutex);
        std::thread::id self = std::this_thread::get_id();
        error_frame* frame = error_frames;
        while (frame != nullptr) {
            error_frame* next = frame->next;
            if (frame->owner != self) {  // other threads' frames are not ours to pop
                frame = next;
                continue;
            }
            if (frame->kind == FRAME_RECEIVING) {
                condition_list* list = frame->list;
                value = match_entry(list, code);
                if (value == 0 && (list->flags & CATCH_ALL)) {
                    list->caught = code;
                    value = -1;
                }
                if (value != 0) {
                    jump = frame->jump;
                    *frame->message_out = kept;
                    unlink_frame(frame);
                    break;
                }
            }
            unlink_frame(frame);
            frame = next;
        }
    }
    if (jump != nullptr) throw condition_jump{jump, value};
    // Nobody receives it: the last words, the two default lines, then the end.
    if (condition_handler handler = last_words.load()) {
        try {
            handler(code, kept);
        } catch (...) {}
    }
    write_default_line(COND_NO_HANDLER, "return_error() can not find a handler.");
    write_default_line(code, kept);
    fatal_exit();
}

void note_error(int16_t code, const char* message) {
    // Collect the handlers under the lock and call them outside it, so a
    // handler may note or take other locks without deadlock.
    std::vector<condition_handler> handlers;
    {
        std::lock_guard<std::mutex> lock(frames_mutex);
        for (error_frame* frame = error_frames; frame != nullptr; frame = frame->next) {
            if (frame->kind != FRAME_INTERCEPTING) continue;
            const condition_list* list = frame->list;
            condition_handler handler = nullptr;
            int16_t k = match_entry(list, code);
            if (k != 0) handler = list->entries[k - 1].handler;
            if (handler == nullptr && (list->flags & CATCH_ALL)) handler = list->default_handler;
            if (handler != nullptr) handlers.push_back(handler);
        }
    }
    for (condition_handler handler : handlers)
        if (handler(code, message) == 0) return;
    if (handlers.empty()) write_default_line(code, message);
}

void return_errorf(int16_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_into_error_text(format, args);
    va_end(args);
    return_error(code, error_text);
}

void note_errorf(int16_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_into_error_text(format, args);
    va_end(args);
    note_error(code, error_text);
}

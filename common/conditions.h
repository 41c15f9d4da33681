// The error-condition system: condition lists, the process-wide stack of error
// frames, raising (return_error) and noting (note_error) conditions, and the
// ring that keeps raised messages alive after their frames are gone.
#pragma once

#include <cstdint>

#include "common/condition_codes.h"

// A handler returns 0 to end the notification, anything else to let older
// intercepting frames see the condition too.
using condition_handler = int16_t (*)(int16_t code, const char* message);

// The work run under a frame; its argument is one opaque pointer.
using error_body = void (*)(void* argument);

constexpr uint16_t CATCH_ALL = 0x0001;

constexpr int16_t FRAME_RECEIVING = 0;
constexpr int16_t FRAME_INTERCEPTING = 1;

// Codes of the error system itself.

// Size of the formatting buffer: a message is at most 99 characters.
constexpr int ERROR_TEXT_SIZE = 100;

struct condition_entry {
    int16_t code;
    condition_handler handler;  // null in a list without handlers
};

// One heap block: this header followed by `capacity` entries.
struct condition_list {
    int16_t count;
    int16_t capacity;
    uint16_t flags;                     // CATCH_ALL or 0
    uint16_t has_handlers;              // 1: entries carry handlers
    int16_t caught;                     // code last delivered through CATCH_ALL
    condition_handler default_handler;  // used for notes through CATCH_ALL
    condition_entry* entries;           // points just after this header
};

// Makes a list with room for `capacity` entries; count and flags are 0.
// (Named _new because C++ cannot give a function the name of its type.)
condition_list* condition_list_new(int16_t capacity, int16_t has_handlers);
void add_condition(condition_list* list, int16_t code, condition_handler handler);
void remove_condition(condition_list* list, int16_t code);
void set_catch_all(condition_list* list, int on, condition_handler handler);
// A handler that also hears every raised condition that no frame receives,
// just before the program ends with the two default lines on standard error
// (null: none). What it throws is ignored. The agent logs its end this way.
void set_last_words(condition_handler handler);

// Runs function(argument) under a receiving frame for `list`. Returns 0 when it
// returned normally; k (1..count) when a raised condition matched entry k; -1
// when the list's CATCH_ALL took it (its code is then in list->caught). On a
// raise the message is stored through message_out and the frame is gone.
// A raise is only ever delivered to frames pushed by the raising thread.
int16_t trap_error(error_body function, void* argument, condition_list* list, const char** message_out);

// Runs function(argument) with an intercepting frame for `list`, whose handlers
// see every note made meanwhile (from any thread).
void intercept_error(error_body function, void* argument, condition_list* list);

[[noreturn]] void return_error(int16_t code, const char* message);
void note_error(int16_t code, const char* message);

// Format with printf rules into this thread's error_text (cut to 99
// characters), then raise or note it.
[[noreturn]] void return_errorf(int16_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note_errorf(int16_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The formatting buffer. Each thread has its own, so two threads formatting at
// once never mix their texts.
extern thread_local char error_text[ERROR_TEXT_SIZE];

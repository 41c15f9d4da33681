// pack writes an event record as tagged elements; unpack reads them back
// through the event builder, never reading outside the bytes it was given.
#include "event/pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/conditions.h"

namespace {

// Where pack writes: every byte goes through put_byte, which checks the room.
struct pack_writer {
    unsigned char* buffer;
    // put_byte moves position up and room_left down together, so their sum stays the room pack was
    // given; pack works out its result from that.
    int position;
    int room_left;
    int open_length;  // position of the length byte still to be set, -1: none
};

void put_byte(pack_writer& w, unsigned char byte) {
    if (w.room_left < 1) return_errorf(COND_PACK_NO_ROOM, "pack: not enough room to pack event.");
    --w.room_left;
    w.buffer[w.position++] = byte;
}

// The high byte goes first whatever the machine's own byte order: 0x0131 is written as 01, then
// 31, and get_16 joins them the same way. put_32 and put_64 build on this, so their bytes also run
// from highest to lowest.
void put_16(pack_writer& w, uint16_t value) {
    put_byte(w, static_cast<unsigned char>(value >> 8));
    put_byte(w, static_cast<unsigned char>(value));
}

void put_32(pack_writer& w, uint32_t value) {
    put_16(w, static_cast<uint16_t>(value >> 16));
    put_16(w, static_cast<uint16_t>(value));
}

void put_64(pack_writer& w, uint64_t value) {
    put_32(w, static_cast<uint32_t>(value >> 32));
    put_32(w, static_cast<uint32_t>(value));
}

void put_string(pack_writer& w, const char* text) {
    // The test comes after the write, so the closing zero is packed too and an empty text still
    // takes one byte. The text readers refuse a body without that zero.
    do put_byte(w, static_cast<unsigned char>(*text));
    while (*text++ != '\0');
}

// Starting an element closes the one before: its length byte becomes the
// distance to just after the new tag. The end element's length stays 0.
void start_element(pack_writer& w, unsigned char tag) {
    // The tag has to be written before the length is set, because the distance from a length byte
    // to just after the next tag equals the size of the whole element. With a tag at 0, its length
    // byte at 1 and a body of 3 bytes, the next tag lands at 5, position becomes 6, and the length
    // is 6 - 1 = 5, which is 2 + 3.
    put_byte(w, tag);
    if (w.open_length >= 0) w.buffer[w.open_length] = static_cast<unsigned char>(w.position - w.open_length);
    // Taken before the placeholder 0 is written, while position still points at the length byte.
    w.open_length = w.position;
    put_byte(w, 0);
}

// A text element whose body outgrows a length byte takes the long header:
// the length byte 1, then the whole element's length in 16 bits. Only texts
// longer than EVENT_SHORT_TEXT_MOST make one, so short events pack as always.
void start_text_element(pack_writer& w, unsigned char tag, const char* text) {
    const std::size_t body = std::strlen(text) + 1;
    start_element(w, tag);
    if (body + 2 > PACK_ELEMENT_MOST) {
        // No short element can have this length, since its tag and length byte alone take 2, so
        // packed_element can tell the long header by it. open_length is then cleared, or the next
        // start_element would overwrite the marker.
        w.buffer[w.open_length] = PACK_LONG_ELEMENT;
        w.open_length = -1;  // its length is known now
        // The 4 covers the tag, the marker and these two bytes. A text of 300 characters has a
        // body of 301 with its zero, so 305 is written, as 01 31.
        put_16(w, static_cast<uint16_t>(body + 4));
    }
    put_string(w, text);
}

// Has to choose between the short and long header by the same test as start_text_element, because
// packed_size relies on it for the room.
int text_element_size(const char* text) {
    const int body = int(std::strlen(text)) + 1;
    return body + 2 > PACK_ELEMENT_MOST ? body + 4 : body + 2;
}

// One TAG_YEARS element per PACK_YEARS_PER_ELEMENT ranges, and one (with
// count 0) when there are none; the unpacker joins them.
void put_years(pack_writer& w, const event* ev) {
    int done = 0;
    // The test stands at the end so that an event without year ranges still gets its one element
    // with count 0; packed_size counts that element as well.
    do {
        int count = ev->year_count - done;
        if (count > PACK_YEARS_PER_ELEMENT) count = PACK_YEARS_PER_ELEMENT;
        start_element(w, TAG_YEARS);
        put_16(w, static_cast<uint16_t>(count));
        const year_range* years = event_years_of(ev);
        for (int i = done; i < done + count; ++i) {
            // The years go out as bare 16-bit patterns; read_years turns them back into signed
            // values, so a negative one survives the trip.
            put_16(w, static_cast<uint16_t>(years[i].first));
            put_16(w, static_cast<uint16_t>(years[i].last));
        }
        done += count;
    } while (done < ev->year_count);
}

// Reads byte by byte, so p needs no alignment. The get functions check no bounds: the caller has
// to know that the 2, 4 or 8 bytes are there.
uint16_t get_16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t get_32(const unsigned char* p) { return static_cast<uint32_t>(get_16(p)) << 16 | get_16(p + 2); }

uint64_t get_64(const unsigned char* p) { return uint64_t(get_32(p)) << 32 | get_32(p + 4); }

// A body reader gets the element's body and its size; it returns false when
// the body is too short for its layout, which ends the unpacking.
using body_reader = bool (*)(const unsigned char* body, int size);

// The zero has to lie within the body itself, so a reader that passes the text on as a C string
// cannot lead it into the next element or past the buffer. Bytes after the zero are ignored.
bool has_string(const unsigned char* body, int size) {
    return size > 0 && std::memchr(body, '\0', size) != nullptr;
}

bool read_name(const unsigned char* body, int size) {
    if (!has_string(body, size)) return false;
    event_name(reinterpret_cast<const char*>(body));
    return true;
}

bool read_years(const unsigned char* body, int size) {
    if (size < 2) return false;
    int count = get_16(body);
    // Checked before the first range is read, so a short element adds no ranges at all. A count of
    // 3 needs 2 + 4 * 3 = 14 bytes; a longer body is accepted and its rest ignored.
    if (2 + 4 * count > size) return false;
    for (int i = 0; i < count; ++i) {
        const unsigned char* range = body + 2 + 4 * i;
        event_year(static_cast<int16_t>(get_16(range)), static_cast<int16_t>(get_16(range + 2)));
    }
    return true;
}

bool read_months(const unsigned char* body, int size) {
    if (size < 2) return false;
    event_set_months(get_16(body));
    return true;
}

bool read_days(const unsigned char* body, int size) {
    if (size < 5) return false;
    // The cast to a signed byte undoes the unsigned one in pack: a kind of -1 would travel as 255
    // and come back as -1. The day bits follow at offset 1, right after the kind.
    event_set_days(static_cast<int8_t>(body[0]), get_32(body + 1));
    return true;
}

bool read_days_from_end(const unsigned char* body, int size) {
    if (size < 4) return false;
    event_set_days_from_end(get_32(body));
    return true;
}

bool read_nth_weekdays(const unsigned char* body, int size) {
    if (size < 7) return false;
    event_set_nth_weekdays(body);
    return true;
}

bool read_hours(const unsigned char* body, int size) {
    if (size < 4) return false;
    event_set_hours(get_32(body));
    return true;
}

bool read_minutes(const unsigned char* body, int size) {
    if (size < 8) return false;
    event_set_minutes(get_32(body), get_32(body + 4));
    return true;
}

bool read_priority(const unsigned char* body, int size) {
    if (size < 2) return false;
    event_priority(static_cast<int8_t>(body[0]), static_cast<int8_t>(body[1]));
    return true;
}

bool read_action_type(const unsigned char* body, int size) {
    if (size < 1) return false;
    event_action_type(static_cast<int8_t>(body[0]));
    return true;
}

bool read_action(const unsigned char* body, int size) {
    if (!has_string(body, size)) return false;
    event_action(reinterpret_cast<const char*>(body));
    return true;
}

bool read_disabled(const unsigned char* body, int size) {
    if (size < 1) return false;
    event_disabled(body[0] != 0);
    return true;
}

// Shared by the rows that hold one 32-bit number: the size is checked here, and the builder
// function to call comes in as set.
bool read_32_row(const unsigned char* body, int size, void (*set)(int32_t)) {
    if (size < 4) return false;
    set(static_cast<int32_t>(get_32(body)));
    return true;
}

bool read_64_row(const unsigned char* body, int size, void (*set)(int64_t)) {
    if (size < 8) return false;
    set(static_cast<int64_t>(get_64(body)));
    return true;
}

bool read_deadline(const unsigned char* body, int size) { return read_32_row(body, size, event_deadline); }
bool read_timeout(const unsigned char* body, int size) { return read_32_row(body, size, event_timeout); }

bool read_text_row(const unsigned char* body, int size, void (*set)(const char*)) {
    if (!has_string(body, size)) return false;
    set(reinterpret_cast<const char*>(body));
    return true;
}

bool read_directory(const unsigned char* body, int size) {
    return read_text_row(body, size, event_directory);
}
bool read_environment(const unsigned char* body, int size) {
    return read_text_row(body, size, event_environment);
}
bool read_zone(const unsigned char* body, int size) { return read_text_row(body, size, event_zone); }

bool read_retry(const unsigned char* body, int size) {
    if (size < 3) return false;
    event_retry(body[0], get_16(body + 1));
    return true;
}

bool read_skip(const unsigned char* body, int size) {
    // The element has no count, so its size decides how many days it holds. A body of 10 bytes
    // gives two days, at 0 and 4, and the last 2 bytes are ignored; an empty body gives none and
    // is still accepted.
    for (int at = 0; at + 4 <= size; at += 4) event_skip_day(static_cast<int32_t>(get_32(body + at)));
    return true;
}

bool read_skip_once(const unsigned char* body, int size) { return read_64_row(body, size, event_skip_once); }
bool read_paused_until(const unsigned char* body, int size) {
    return read_64_row(body, size, event_paused_until);
}

bool read_notify(const unsigned char* body, int size) {
    if (size < 1) return false;
    event_notify(notify_choice(body[0]));
    return true;
}

// A flow row of a kind the reader does not know is passed over.
bool read_flow(const unsigned char* body, int size) {
    // The smallest body is the kind byte and the zero of an empty text. The search for the zero
    // starts after the kind byte, as a kind of 0 would otherwise pass for the end of the text.
    if (size < 2 || !has_string(body + 1, size - 1)) return false;
    event_flow_row(extra_kind(body[0]), reinterpret_cast<const char*>(body + 1));
    return true;
}

bool read_unstored(const unsigned char* body, int size) {
    return read_text_row(body, size, event_unstored_line);
}

// Indexed by tag; tags without a reader are skipped by their length.
constexpr body_reader BODY_READERS[] = {
    read_name,          read_years,        read_months,       read_days,        read_hours,    read_minutes,
    read_priority,      read_action_type,  read_action,       read_disabled,    read_deadline, read_timeout,
    read_days_from_end, read_nth_weekdays, read_directory,    read_environment, read_retry,    read_zone,
    read_skip,          read_skip_once,    read_paused_until, read_notify,      read_flow,     read_unstored,
};
// Taken from the table itself, so a reader added at its end is reached without a change here. The
// table's order has to follow the tag values.
constexpr int BODY_READER_COUNT = sizeof BODY_READERS / sizeof BODY_READERS[0];

// 2 bytes of header and 4 of value, or nothing, in step with put_limit, which writes no element
// for LIMIT_NONE.
int limit_size(int32_t minutes) { return minutes == LIMIT_NONE ? 0 : 6; }

void put_limit(pack_writer& w, unsigned char tag, int32_t minutes) {
    if (minutes == LIMIT_NONE) return;
    start_element(w, tag);
    put_32(w, static_cast<uint32_t>(minutes));
}

bool has_nth_weekdays(const event* ev) {
    for (uint8_t nth : ev->nth_weekdays)
        if (nth != 0) return true;
    return false;
}

// The rows of the event's own world, in the record's order; skipped days
// share elements.
void put_extras(pack_writer& w, const event* ev) {
    // Indexed by row kind. The zeros fill places that are never looked up, since only the three
    // cases below use the table.
    static constexpr unsigned char TEXT_TAGS[] = {0, TAG_DIRECTORY, TAG_ENVIRONMENT, 0, TAG_ZONE};
    extra_row row;
    // Starts out as full, so that the first skipped day opens an element.
    int days_in_element = PACK_SKIP_DAYS_PER_ELEMENT;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        // A row of another kind starts its own element and so closes the skip element. Without
        // this, the next skipped day would be written into that other row's body.
        if (row.kind != EXTRA_SKIP) days_in_element = PACK_SKIP_DAYS_PER_ELEMENT;
        switch (row.kind) {
            case EXTRA_DIRECTORY:
            case EXTRA_ENVIRONMENT:
            case EXTRA_ZONE: start_text_element(w, TEXT_TAGS[row.kind], row.text); break;
            case EXTRA_RETRY:
                start_element(w, TAG_RETRY);
                put_byte(w, static_cast<unsigned char>(row.value));
                put_16(w, static_cast<uint16_t>(row.minutes));
                break;
            case EXTRA_SKIP:
                if (days_in_element == PACK_SKIP_DAYS_PER_ELEMENT) {
                    start_element(w, TAG_SKIP);
                    days_in_element = 0;
                }
                put_32(w, static_cast<uint32_t>(row.value));
                ++days_in_element;
                break;
            case EXTRA_SKIP_ONCE:
            case EXTRA_PAUSED_UNTIL:
                start_element(w, row.kind == EXTRA_SKIP_ONCE ? TAG_SKIP_ONCE : TAG_PAUSED_UNTIL);
                put_64(w, static_cast<uint64_t>(row.value));
                break;
            case EXTRA_NOTIFY:
                start_element(w, TAG_NOTIFY);
                put_byte(w, static_cast<unsigned char>(row.value));
                break;
            case EXTRA_UNSTORED: start_text_element(w, TAG_UNSTORED, row.text); break;
            case EXTRA_END: break;
            default:
                // The remaining kinds share one tag, so the kind goes in as the first byte of the
                // body, where read_flow looks for it.
                start_element(w, TAG_FLOW);
                put_byte(w, row.kind);
                put_string(w, row.text);
                break;
        }
    }
}

int extras_packed_size(const event* ev) {
    int size = 0;
    int skip_days = 0;
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        switch (row.kind) {
            case EXTRA_DIRECTORY:
            case EXTRA_ENVIRONMENT:
            case EXTRA_ZONE:
            case EXTRA_UNSTORED: size += text_element_size(row.text); break;
            case EXTRA_RETRY: size += 5; break;
            case EXTRA_SKIP: ++skip_days; break;
            case EXTRA_SKIP_ONCE:
            case EXTRA_PAUSED_UNTIL: size += 10; break;
            case EXTRA_NOTIFY: size += 3; break;
            case EXTRA_END: break;
            // The 4 is the tag, the length byte, the kind and the text's closing zero.
            default: size += 4 + int(std::strlen(row.text)); break;  // the flow rows
        }
    }
    // Rounds up: one day more than an element holds makes two elements, and no days make none. The
    // count takes the skip rows to follow one another, as put_extras opens a new element after a
    // row of another kind.
    const int elements = (skip_days + PACK_SKIP_DAYS_PER_ELEMENT - 1) / PACK_SKIP_DAYS_PER_ELEMENT;
    return size + 2 * elements + 4 * skip_days;
}

}  // namespace

int packed_size(const event* ev) {
    const int day_forms = (ev->days_from_end != 0 ? 6 : 0) + (has_nth_weekdays(ev) ? 9 : 0);
    int year_elements =
        ev->year_count == 0 ? 1 : (ev->year_count + PACK_YEARS_PER_ELEMENT - 1) / PACK_YEARS_PER_ELEMENT;
    // The 43 is what every event packs, headers included: name 3 with its zero, first years
    // element 4, months 4, days 7, hours 6, minutes 10, priority 4, action type 3 and end element
    // 2. Each further years element adds 4 for its header and count, and each range 4. A change to
    // what pack writes has to be matched here.
    return 43 + day_forms + 4 * (year_elements - 1) + 4 * ev->year_count +
           static_cast<int>(std::strlen(event_name_of(ev))) + text_element_size(event_action_of(ev)) +
           limit_size(ev->deadline) + limit_size(ev->timeout) + (ev->disabled ? 3 : 0) +
           (ev->has_extras ? extras_packed_size(ev) : 0);
}

int pack(const event* ev, unsigned char* buffer, int16_t room) {
    // No element is open yet, so the first start_element has no length to fill in.
    pack_writer w{buffer, 0, room, -1};
    start_element(w, TAG_NAME);
    put_string(w, event_name_of(ev));
    put_years(w, ev);
    start_element(w, TAG_MONTHS);
    put_16(w, ev->months);
    start_element(w, TAG_DAYS);
    put_byte(w, static_cast<unsigned char>(ev->day_kind));
    put_32(w, ev->days);
    if (ev->days_from_end != 0) {
        start_element(w, TAG_DAYS_FROM_END);
        put_32(w, ev->days_from_end);
    }
    if (has_nth_weekdays(ev)) {
        start_element(w, TAG_NTH_WEEKDAYS);
        for (uint8_t nth : ev->nth_weekdays) put_byte(w, nth);
    }
    start_element(w, TAG_HOURS);
    put_32(w, ev->hours);
    start_element(w, TAG_MINUTES);
    put_32(w, ev->minutes[0]);
    put_32(w, ev->minutes[1]);
    start_element(w, TAG_PRIORITY);
    put_byte(w, static_cast<unsigned char>(ev->priority_class));
    put_byte(w, static_cast<unsigned char>(ev->priority_value));
    start_element(w, TAG_ACTION_TYPE);
    put_byte(w, static_cast<unsigned char>(ev->action_type));
    start_text_element(w, TAG_ACTION, event_action_of(ev));
    // Elements of later features come only when used, so that an event
    // without them packs as it always has.
    if (ev->disabled) {
        start_element(w, TAG_DISABLED);
        put_byte(w, 1);
    }
    put_limit(w, TAG_DEADLINE, ev->deadline);
    put_limit(w, TAG_TIMEOUT, ev->timeout);
    if (ev->has_extras) put_extras(w, ev);
    // Also sets the length of the last element before it, unless that one has the long header.
    start_element(w, TAG_END);
    return room - w.room_left;
}

// Returns the size of the whole element, header included, or 0 when it does not fit in the left
// bytes; body and body_size are set only on success. A short element of size 5 has a body of 3, a
// long one of 305 a body of 301.
int packed_element(const unsigned char* at, int left, const unsigned char** body, int* body_size) {
    if (left < 2) return 0;
    int size = at[1];
    int head = 2;
    if (size == PACK_LONG_ELEMENT) {
        if (left < 4) return 0;
        size = get_16(at + 2);
        head = 4;
    }
    // A size below the header's is refused too, so a caller that steps on by the result always
    // moves forward. The end element, whose length is 0, gives 0 here, which is why
    // unpack_into_builder looks for its tag first.
    if (size < head || size > left) return 0;
    *body = at + head;
    *body_size = size - head;
    return size;
}

// Fills the event builder from the packed form, as unpack does, without
// making the record. False when it stopped before the end element (or the
// end of the bytes), leaving the elements from there on unread.
bool unpack_into_builder(const unsigned char* buffer, int16_t length) {
    // The builder functions take no event, so they all work on one shared builder. Starting it
    // over comes first, and an element that is absent leaves what the reset put there.
    event_reset();
    const unsigned char* element = buffer;
    int left = length;
    // Every header byte must lie inside the given bytes before it is trusted.
    while (left >= 2 && element[0] != TAG_END) {
        const unsigned char* body = nullptr;
        int body_size = 0;
        const int size = packed_element(element, left, &body, &body_size);
        if (size == 0) return false;  // too short, or it runs past the given bytes
        left -= size;
        const body_reader reader = element[0] < BODY_READER_COUNT ? BODY_READERS[element[0]] : nullptr;
        // Elements read before this one stay in the builder, so unpack still makes a record from
        // them.
        if (reader != nullptr && !reader(body, body_size)) return false;
        element += size;
    }
    // The loop ends at the end element, or with 0 or 1 bytes left. A single byte is too short for
    // a header, so the form was cut off; with 0 left it counts as whole even without an end
    // element.
    return left != 1;
}

// Makes the record from whatever was read and does not tell whether the reading stopped early;
// unpack_whole reports that through its flag.
owned<event> unpack(const unsigned char* buffer, int16_t length) {
    unpack_into_builder(buffer, length);
    return event_make();
}

owned<event> unpack_whole(const unsigned char* buffer, int16_t length, bool* whole) {
    *whole = unpack_into_builder(buffer, length);
    return event_make();
}

// Copies a record into the builder by packing it and reading it back, so whatever the builder held
// before is replaced.
void event_load(const event* ev) {
    std::vector<unsigned char> bytes(size_t(packed_size(ev)));
    // pack takes its room as a 16-bit number, so the size is capped before the cast; a larger
    // event then runs out of room in put_byte instead of getting a wrapped, wrong room.
    int size = pack(ev, bytes.data(), int16_t(std::min<size_t>(bytes.size(), INT16_MAX)));
    unpack_into_builder(bytes.data(), int16_t(size));
}

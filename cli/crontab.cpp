// The crontab reader of `import`. Five fields (minute, hour, day of month,
// month, day of week) with "*", lists, ranges, steps and names, or an "@"
// shorthand, then the command. Where cron and skedo differ, cron's meaning
// is kept and said: cron counts months from 1 and weekdays from Sunday = 0
// (7 too), and when both day fields are restricted a day matches when
// EITHER does, which skedo's one kind of plain days cannot say in one event.
#include "cli/crontab.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/os2svc.h"

namespace {

struct field_limits {
    const char* what;
    int low, high;
    const char* const* names;  // three-letter names for low.., or null
};

const char* const month_names[] = {"jan", "feb", "mar", "apr", "may", "jun",  "jul",
                                   "aug", "sep", "oct", "nov", "dec", nullptr};
const char* const day_names[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", nullptr};
const char* const ordinal_names[] = {"first", "second", "third", "fourth", "fifth"};
const char* const weekday_words[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

const field_limits minute_field = {"minute", 0, 59, nullptr};
const field_limits hour_field = {"hour", 0, 23, nullptr};
const field_limits day_field = {"day of month", 1, 31, nullptr};
const field_limits month_field = {"month", 1, 12, month_names};
const field_limits weekday_field = {"day of week", 0, 7, day_names};

struct shorthand {
    const char* name;
    const char* fields;
};

const shorthand shorthands[] = {
    {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"}, {"@weekly", "0 0 * * 0"},
    {"@daily", "0 0 * * *"},  {"@midnight", "0 0 * * *"}, {"@hourly", "0 * * * *"},
};

// A number or a name of the field; false when it is neither.
bool read_value(const std::string& text, const field_limits& f, int* value) {
    if (text.empty()) return false;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (*end != '\0' || v < f.low || v > f.high) return false;
        *value = int(v);
        return true;
    }
    for (int i = 0; f.names != nullptr && f.names[i] != nullptr; ++i)
        if (text.size() == 3 && strncasecmp(text.c_str(), f.names[i], 3) == 0) {
            *value = f.low + i;
            return true;
        }
    return false;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The values of one field as bits (bit v for value v), or false with a note.
// `notes` gets what needed care: a step over a range.
bool read_field(const std::string& text, const field_limits& f, uint64_t* values,
                std::vector<std::string>* notes, std::string* error) {
    *values = 0;
    for (const std::string& item : split(text, ',')) {
        const std::vector<std::string> stepped = split(item, '/');
        int step = 1;
        if (stepped.size() > 2 ||
            (stepped.size() == 2 && !read_value(stepped[1], {"step", 1, 60, nullptr}, &step))) {
            *error = std::string("bad step in the ") + f.what + " field \"" + text + "\"";
            return false;
        }
        const std::string range = stepped[0];
        int first = f.low, last = f.high;
        if (range != "*") {
            const std::vector<std::string> ends = split(range, '-');
            if (ends.size() > 2 || !read_value(ends[0], f, &first) ||
                (ends.size() == 2 && !read_value(ends[1], f, &last)) || first > last) {
                *error = std::string("bad ") + f.what + " field \"" + text + "\"";
                return false;
            }
            // "5/20" runs from 5 to the field's end.
            if (ends.size() == 1 && stepped.size() == 1) last = first;
            if (ends.size() == 2 && stepped.size() == 2)
                notes->push_back(std::string(f.what) + " " + item + ": every " + stepped[1] + " from " +
                                 ends[0] + " to " + ends[1] + ", as cron counts it");
        }
        for (int v = first; v <= last; v += step) *values |= uint64_t(1) << v;
    }
    return true;
}

// Day of week: "5L" (the last Friday) and "5#3" (the third) are forms some
// cron variants have; skedo has them as Fri#last and Fri#3.
bool read_nth_weekday(const std::string& item, crontab_schedule* s, std::vector<std::string>* notes) {
    const std::size_t hash = item.find('#');
    const bool last = item.size() > 1 && (item.back() == 'L' || item.back() == 'l');
    if (hash == std::string::npos && !last) return false;
    int day = 0, nth = 0;
    if (!read_value(item.substr(0, last ? item.size() - 1 : hash), weekday_field, &day)) return false;
    if (!last && !read_value(item.substr(hash + 1), {"week", 1, 5, nullptr}, &nth)) return false;
    day %= 7;
    const int weekday = (day + 6) % 7;
    s->nth[weekday] |= last ? uint8_t(1u << 5) : uint8_t(1u << (nth - 1));
    notes->push_back(item + ": the " + (last ? std::string("last") : ordinal_names[nth - 1]) + " " +
                     weekday_words[day] + " of the month");
    return true;
}

// Day of month: "L" (the last day) likewise; "W" (the nearest working day)
// has no skedo form.
bool read_last_day(const std::string& item, crontab_schedule* s, std::vector<std::string>* notes) {
    if (item != "L" && item != "l") return false;
    s->from_end |= 1;
    notes->push_back("L: the last day of the month");
    return true;
}

uint8_t weekdays_of(uint64_t cron_days) {
    uint8_t days = 0;
    for (int d = 0; d <= 7; ++d)
        if (cron_days >> d & 1) days |= uint8_t(1u << ((d + 6) % 7));  // Sunday 0 and 7 to bit 6
    return days;
}

// Reads the day of month or day of week field, the L and # forms among its
// items; the plain items' values go to *plain.
bool read_day_field(const std::string& text, const field_limits& f, crontab_schedule* s, uint64_t* plain,
                    crontab_line* result, std::string* error) {
    std::string rest;
    for (const std::string& item : split(text, ',')) {
        const bool special = &f == &weekday_field ? read_nth_weekday(item, s, &result->notes)
                                                  : read_last_day(item, s, &result->notes);
        if (!special) rest += (rest.empty() ? "" : ",") + item;
    }
    *plain = 0;
    if (rest.empty()) return true;
    if (rest.find_first_of("Ww") != std::string::npos && &f == &day_field) {
        *error = "\"" + text + "\": the nearest working day (W) has no skedo form";
        return false;
    }
    return read_field(rest, f, plain, &result->notes, error);
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits off the first `count` blank-separated fields; the rest is the command.
bool take_fields(const std::string& text, int count, std::vector<std::string>* fields, std::string* rest) {
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos) return false;
        const std::size_t end = text.find_first_of(" \t", at);
        fields->push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
        if (at == std::string::npos) return false;
    }
    *rest = trimmed(text.substr(at));
    return !rest->empty();
}

crontab_line refused(const std::string& why) {
    crontab_line line;
    line.kind = CRONTAB_REFUSED;
    line.notes.push_back(why);
    return line;
}

// NAME=value (blanks allowed around the "="): cron's environment settings.
bool is_setting(const std::string& text, std::string* name) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    *name = trimmed(text.substr(0, equals));
    if (name->empty() || std::isdigit(static_cast<unsigned char>((*name)[0]))) return false;
    for (char c : *name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The command as cron gives it to the shell: "%" ends the command (the rest
// is its standard input) unless escaped as "\%".
bool shell_command(const std::string& text, std::string* command) {
    command->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '%') {
            *command += '%';
            ++i;
        } else if (text[i] == '%') {
            return false;
        } else {
            *command += text[i];
        }
    }
    return true;
}

crontab_line read_job(const std::string& fields_text, const std::string& command_text, crontab_line line) {
    std::vector<std::string> fields;
    std::string rest;
    if (!take_fields(fields_text + " " + command_text, 5, &fields, &rest))
        return refused("not a crontab line");
    if (!shell_command(rest, &line.command))
        return refused("a % in the command (cron's line feed or standard input) has no skedo form");
    crontab_schedule s;
    uint64_t minutes, hours, months, month_days, weekdays;
    std::string error;
    if (!read_field(fields[0], minute_field, &minutes, &line.notes, &error) ||
        !read_field(fields[1], hour_field, &hours, &line.notes, &error) ||
        !read_field(fields[3], month_field, &months, &line.notes, &error) ||
        !read_day_field(fields[2], day_field, &s, &month_days, &line, &error) ||
        !read_day_field(fields[4], weekday_field, &s, &weekdays, &line, &error))
        return refused(error);
    // A field that starts with "*" leaves the days to the other one.
    const bool days_restricted = fields[2][0] != '*', weekdays_restricted = fields[4][0] != '*';
    s.minutes = fields[0][0] == '*' && fields[0] == "*" ? 0 : minutes;
    s.hours = fields[1] == "*" ? 0 : uint32_t(hours);
    s.months = fields[3] == "*" ? 0 : uint16_t(months >> 1);
    crontab_schedule by_weekday = s;
    s.month_days = days_restricted ? uint32_t(month_days >> 1) : 0;
    by_weekday.month_days = 0;
    by_weekday.from_end = 0;
    by_weekday.weekdays = weekdays_restricted ? weekdays_of(weekdays) : 0;
    if (!days_restricted) {
        s = by_weekday;  // the weekdays alone, or every day
    } else if (weekdays_restricted) {
        for (uint8_t& nth : s.nth) nth = 0;
        line.notes.push_back("both day fields given: cron runs on either, so this is two events");
        line.schedules.push_back(s);
        line.schedules.push_back(by_weekday);
        return line;
    } else {
        for (uint8_t& nth : s.nth) nth = 0;
    }
    line.schedules.push_back(s);
    return line;
}

}  // namespace

crontab_line crontab_read_line(const std::string& raw) {
    const std::string text = trimmed(raw);
    crontab_line line;
    if (text.empty() || text[0] == '#') return line;
    line.kind = CRONTAB_JOB;
    if (text[0] == '@') {
        const std::size_t blank = text.find_first_of(" \t");
        const std::string word = text.substr(0, blank);
        if (strcasecmp(word.c_str(), "@reboot") == 0 && blank != std::string::npos) {
            crontab_line job = read_job("* * * * *", text.substr(blank), line);
            for (crontab_schedule& s : job.schedules) s.at_start = true;
            return job;
        }
        for (const shorthand& s : shorthands)
            if (strcasecmp(word.c_str(), s.name) == 0 && blank != std::string::npos)
                return read_job(s.fields, text.substr(blank), line);
        return refused("unknown \"" + word + "\" line");
    }
    std::string name;
    if (is_setting(text, &name)) {
        // cron takes the value without blanks around it, and without the
        // quotes around it, when it is quoted whole.
        std::string value = trimmed(text.substr(text.find('=') + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        line.kind = CRONTAB_SETTING;
        line.setting = name;
        line.value = value;
        return line;
    }
    return read_job("", text, line);
}

namespace {

std::string base_name(const std::string& word) {
    const std::size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

bool is_assignment(const std::string& word) {
    std::string name;
    return word.find('=') != std::string::npos && is_setting(word, &name) &&
           name == word.substr(0, word.find('='));
}

// A program that runs the one after its options: the options of it that
// take a value (the word after them), and whether its first operand is a
// value too (timeout's duration).
struct wrapper {
    const char* name;
    const char* valued_options;  // blank-separated, with their dashes
    bool first_operand_is_value;
};

const wrapper wrappers[] = {
    {"env", "-u --unset -C --chdir -S --split-string", false},
    {"nice", "-n --adjustment", false},
    {"sudo",
     "-u --user -g --group -C --close-from -D --chdir -h --host -p --prompt -r --role -t --type -T "
     "--command-timeout",
     false},
    {"exec", "-a", false},
    {"timeout", "-s --signal -k --kill-after", true},
    {"nohup", "", false},
};

const wrapper* wrapper_of(const std::string& word) {
    for (const wrapper& w : wrappers)
        if (base_name(word) == w.name) return &w;
    return nullptr;
}

bool takes_value(const wrapper& w, const std::string& option) {
    const std::string options = std::string(" ") + w.valued_options + " ";
    return option.find('=') == std::string::npos && options.find(" " + option + " ") != std::string::npos;
}

bool is_separator(const std::string& word) { return word == "&&" || word == ";" || word == "||"; }

}  // namespace

std::string crontab_job_name(const std::string& command) {
    const std::vector<std::string> words = svc_split_arguments(command.c_str());
    std::size_t at = 0;
    while (at < words.size()) {
        const std::string& word = words[at];
        if (is_assignment(word) || is_separator(word)) {
            ++at;
        } else if (word == "cd") {
            // "cd DIR && ...", "cd DIR; ..." or "cd DIR ;": the program after it.
            at += 2;
            if (at - 1 < words.size() && words[at - 1].back() == ';') continue;
            if (at < words.size() && is_separator(words[at])) ++at;
        } else if (word == "[" || word == "[[" || word == "test") {
            // A guard, "[ -x PROG ] && PROG ...": the program after it.
            const char* close = word == "[" ? "]" : word == "[[" ? "]]" : nullptr;
            std::size_t end = at + 1;
            while (end < words.size() && (close ? words[end] != close : !is_separator(words[end]))) ++end;
            if (close != nullptr && end < words.size()) ++end;
            if (end >= words.size() || !is_separator(words[end])) break;
            at = end + 1;
        } else if (const wrapper* w = wrapper_of(word)) {
            ++at;
            while (at < words.size() && words[at].size() > 1 && words[at][0] == '-') {
                const bool valued = takes_value(*w, words[at]);
                at += valued ? 2 : 1;
                if (words[at - (valued ? 2 : 1)] == "--") break;
            }
            while (base_name(word) == "env" && at < words.size() && is_assignment(words[at])) ++at;
            if (w->first_operand_is_value && at < words.size()) ++at;
        } else {
            break;
        }
    }
    std::string name = at < words.size() ? base_name(words[at]) : "";
    while (!name.empty() && name.back() == ';') name.pop_back();
    if (name.empty()) name = base_name(words.empty() ? "" : words[0]);
    if (name.empty()) name = "job";
    return name.substr(0, 80);
}

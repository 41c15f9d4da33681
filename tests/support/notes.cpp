// The note collector of the tests: one intercepting handler list, made once,
// whose catch-all appends to the vector of the notes_of call that runs.
#include "support/notes.h"

#include "common/conditions.h"

namespace {

std::vector<note>* collected = nullptr;

int16_t collect_note(int16_t code, const char* message) {
    collected->push_back({code, message});
    return 0;
}

void run_body(void* body) { (*static_cast<const std::function<void()>*>(body))(); }

}  // namespace

std::ostream& operator<<(std::ostream& out, const note& n) { return out << "(" << n.code << ") " << n.text; }

std::vector<note> notes_of(const std::function<void()>& body) {
    static condition_list* list = [] {
        condition_list* made = condition_list_new(0, 1);
        set_catch_all(made, 1, collect_note);
        return made;
    }();
    std::vector<note> notes;
    std::vector<note>* outer = collected;  // a notes_of inside the body collects its own
    collected = &notes;
    intercept_error(run_body, const_cast<std::function<void()>*>(&body), list);
    collected = outer;
    return notes;
}

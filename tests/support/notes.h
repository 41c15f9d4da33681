// Test helper: runs a body under an intercepting frame whose catch-all
// handler keeps every noted condition, and gives back what was noted.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct note {
    int16_t code;
    std::string text;
    bool operator==(const note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const note& n);  // "(code) text"

// The notes `body` made, in order. A condition raised and not received inside
// the body ends the program, as anywhere else.
std::vector<note> notes_of(const std::function<void()>& body);

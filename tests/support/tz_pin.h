// Test helper: pins TZ for a scope and puts the caller's value back at its
// end, so that a test's time zone never leaks into the next test.
//
//   tz_pin zone("UTC0");
//   zone.set("EST5EDT");   // another zone within the same scope
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class tz_pin {
  public:
    explicit tz_pin(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
        set(tz);
    }
    ~tz_pin() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    tz_pin(const tz_pin&) = delete;
    tz_pin& operator=(const tz_pin&) = delete;

    void set(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

  private:
    std::string saved_;
    bool had_ = false;
};

// Test helper: the instant a test run starts at. SKEDO_TEST_START=YYYY-MM-DDTHH:MM
// (UTC) puts this test program and every program it starts on a wall clock that
// begins at that instant and runs on from there, so that the suite can be run
// at any hour and date it chooses. Without it the clock is the real one.
//
//   std::time_t now = test_now();   // the wall clock the programs see
#pragma once

#include <cstdint>
#include <ctime>

// Seconds between the test clock and the real one: 0 without SKEDO_TEST_START.
int64_t test_start_shift();
// The wall clock of the test run: the real clock moved by test_start_shift().
std::time_t test_now();

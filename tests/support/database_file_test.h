// Test helper: a GoogleTest fixture for the agent's event database on a real
// file: the database name pointed at a file in a fresh temporary directory
// (temp_file_name), TZ pinned, the event list emptied before and after, and
// the file's bytes written and read directly.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "agent/agent.h"
#include "support/event_list_testing.h"
#include "support/temp_file_name.h"
#include "support/tz_pin.h"

class database_file_test : public ::testing::Test {
  protected:
    tz_pin zone_{"UTC0"};
    temp_file_name database{database_name, "skedo.db"};
    const std::string& path = database.path;
    void SetUp() override { clear_event_list(); }
    void TearDown() override { clear_event_list(); }

    void write_file(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string read_file() {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Test helper: a fresh temporary directory, removed with all it holds at the
// end, and one of the programs' global file names (the log's, the
// database's) pointed at a file in it meanwhile, then put back.
//
//   temp_file_name db{database_name, "skedo.db"};   // db.directory, db.path
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

struct temp_file_name {
    temp_file_name(const char*& global_name, const char* file_name) : name(global_name), saved(global_name) {
        char pattern[] = "/tmp/skedo-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        directory = pattern;
        path = directory + "/" + file_name;
        name = path.c_str();
    }
    ~temp_file_name() {
        name = saved;
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    temp_file_name(const temp_file_name&) = delete;
    temp_file_name& operator=(const temp_file_name&) = delete;

    std::string directory, path;

  private:
    const char*& name;
    const char* saved;
};

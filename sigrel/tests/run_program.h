// Test helper: runs a program with an argument vector (no shell), feeds it
// standard input and collects its output and exit code.
#pragma once

#include <string>
#include <vector>

namespace sigrel::testing {

struct ProgramResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace sigrel::testing

#pragma once

// Reading the data files of tests.
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace norvane::testing {

// A file read whole, byte for byte.
inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The path of a file in the tests/data directory of the module whose test includes this.
inline std::string test_data_path(std::string_view name) {
  return std::string(NORVANE_TEST_DATA_DIR) + "/" + std::string(name);
}

// A file of that directory read whole.
inline std::string read_test_data(std::string_view name) { return read_whole_file(test_data_path(name)); }

}  // namespace norvane::testing

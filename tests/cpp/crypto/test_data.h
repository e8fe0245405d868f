// Reads the published vectors copied into tests/data/standard.json.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "encoding/hex.h"

namespace vorn::crypto::testing {

// Parses the file on the first call and keeps it in a function-local static, so all tests share
// one parse. VORN_TEST_DATA_DIR must be defined when compiling.
inline const nlohmann::json& standard_vectors() {
  static nlohmann::json j = [] {
    std::ifstream in(std::string(VORN_TEST_DATA_DIR) + "/standard.json");
    return nlohmann::json::parse(in);
  }();
  return j;
}

// Expects every vector string to be valid hex and takes the decoded value directly.
inline std::vector<uint8_t> unhex(const std::string& text) { return *encoding::decode_hex(text); }

}  // namespace vorn::crypto::testing

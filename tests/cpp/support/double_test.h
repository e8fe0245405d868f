// A test with one double of tests/doubles running from its SetUp to its end.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/double_process.h"

namespace vorn::testing {

// The fixture of the tests that talk to one double, `server_`; a test's fixture
// derives from it with the double's file name ("fake_node.py").
class DoubleTest : public ::testing::Test {
 protected:
  explicit DoubleTest(std::string script) : script_(std::move(script)) {}

  void SetUp() override {
    server_ = DoubleProcess::start(script_);
    ASSERT_NE(server_, nullptr);
  }

  std::unique_ptr<DoubleProcess> server_;

 private:
  std::string script_;
};

}  // namespace vorn::testing

// The fixture of the end-to-end suites: each test gets the sample's place
// (test_process::make_sample_place), named after its suite and case, and
// removed after it, so that a sample that grew or a file of gigabytes is
// never left behind. Where drive D: is not marked as scratch the test skips.
// Needs SAMPLE_ECHO_SCRATCH, the suite's scratch root, from its build.
#ifndef SAMPLE_ECHO_TESTING_SAMPLE_PLACE_TEST_H
#define SAMPLE_ECHO_TESTING_SAMPLE_PLACE_TEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "sample_echo/testing/test_process.h"

template <typename Base = testing::Test>
class sample_place_test : public Base {
 protected:
  // `make_sample_dir`: the sample's directory is made, empty, before each
  // test; otherwise the test finds it missing and makes it where it needs it.
  explicit sample_place_test(bool make_sample_dir = true) : make_sample_dir_(make_sample_dir) {}

  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    test_process::sample_place place;
    if (!test_process::make_sample_place(SAMPLE_ECHO_SCRATCH, name, &place)) {
      GTEST_SKIP() << "drive D: is not marked as a scratch drive, and these tests create and "
                      "delete D:/jeux; set SAMPLE_TOOLS_SCRATCH_DRIVE_D=1 where D: may be used so "
                      "(the Wine runner of the cross build maps D: to a scratch directory and "
                      "sets it)";
    }
    base_ = place.base;
    cwd_ = place.cwd;
    on_drive_ = place.on_drive;
    sample_ = place.sample;
    if (make_sample_dir_) {
      std::filesystem::create_directories(sample_.parent_path());
    }
  }

  void TearDown() override {
    std::error_code ignored;
    if (!base_.empty()) {
      std::filesystem::remove_all(base_, ignored);
    }
    if (!on_drive_.empty()) {
      std::filesystem::remove_all(on_drive_, ignored);
    }
  }

  std::filesystem::path base_;  // the test's own scratch directory
  std::filesystem::path cwd_;   // the utility's working directory, inside base_
  std::filesystem::path
      on_drive_;                  // where the sample path starts on a scratch drive, if it has one
  std::filesystem::path sample_;  // the built-in path, as the utility resolves it

 private:
  bool make_sample_dir_;
};

#endif  // SAMPLE_ECHO_TESTING_SAMPLE_PLACE_TEST_H

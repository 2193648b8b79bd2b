// The services' diagnostics log: in the user's state folder, private to the
// user, bounded by moving a full file aside. The log is one per process, so
// each case runs in a process of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "serviceframework/diagnostic_output.h"

namespace {

namespace fs = std::filesystem;

class DiagnosticLogDeathTest : public ::testing::Test {
 protected:
  DiagnosticLogDeathTest() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::random_device seed;
    root_ = fs::temp_directory_path() / ("vldiagnostics-" + std::to_string(seed()) + std::to_string(seed()));
    fs::create_directories(root_);
  }
  ~DiagnosticLogDeathTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string state() const { return (root_ / "state").string(); }

  fs::path root_;
};

std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int mode(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}

TEST_F(DiagnosticLogDeathTest, LinesGoToThePrivateLogNotToTheTerminal) {
  const std::string folder = state() + "/varlume";
  EXPECT_EXIT(
      {
        ::umask(077);  // as every program's entry sets it
        ::setenv("XDG_STATE_HOME", state().c_str(), 1);
        const bool opened = openDiagnosticLog("varlumetest");
        writeDiagnosticLine("SELECT 1;");
        writeFailureLine("a failure");
        std::cerr << "|" << opened << contents(folder + "/varlumetest.log") << mode(folder) << " "
                  << mode(folder + "/varlumetest.log");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "a failure\n\\|1SELECT 1;\na failure\n448 384");
  // 448 and 384 are 0700 and 0600.
}

TEST_F(DiagnosticLogDeathTest, AFullLogIsMovedAsideAndBegunAnew) {
  const std::string log = state() + "/varlume/varlumetest.log";
  EXPECT_EXIT(
      {
        ::setenv("XDG_STATE_HOME", state().c_str(), 1);
        if (!openDiagnosticLog("varlumetest")) std::exit(2);
        const std::string line(1023, 'x');  // 1 KiB with its line end
        for (std::int64_t written = 0; written < kDiagnosticLogLimit; written += 1024) writeDiagnosticLine(line);
        const bool full = fs::file_size(log) == static_cast<std::uintmax_t>(kDiagnosticLogLimit);
        writeDiagnosticLine("next");
        const bool moved = fs::file_size(log + ".1") == static_cast<std::uintmax_t>(kDiagnosticLogLimit);
        const bool anew = contents(log) == "next\n";
        // Full again: the older file is replaced, never a third one kept.
        for (std::int64_t written = 5; written + 1024 <= kDiagnosticLogLimit; written += 1024) {
          writeDiagnosticLine(line);
        }
        const std::string last(2047, 'z');  // more than is left
        writeDiagnosticLine(last);
        const bool replaced = contents(log + ".1").rfind("next\n", 0) == 0 && contents(log) == last + "\n" &&
                              !fs::exists(log + ".2");
        std::exit(full && moved && anew && replaced ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// The log writes only while a file named by OFX_PLUGIN_LOGFILE is open.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ofxsCore.h"

namespace {

// Returns the whole file as text, or an empty string if it cannot be opened.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class LogTest : public ::testing::Test {
 protected:
  // Each test works in its own fresh directory, named by process id and test name, and makes it
  // the current directory. A log written under a default relative name would then appear there.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("support_log_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  // The log is closed and the variable cleared so later tests start unlogged; the old directory is
  // restored before this one is removed.
  void TearDown() override {
    OFX::Log::close();
    unsetenv("OFX_PLUGIN_LOGFILE");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir, previous;
};

TEST_F(LogTest, WritesOneFlushedLinePerPrintWhenEnabled) {
  const auto path = dir / "plugin.log";
  setenv("OFX_PLUGIN_LOGFILE", path.c_str(), 1);
  ASSERT_TRUE(OFX::Log::open());
  EXPECT_TRUE(OFX::Log::open());  // opening again keeps the one file
  OFX::Log::print("frame = %d", 12);
  OFX::Log::print("processing via %s", "CPU");
  // The file is read while still open, so both lines must already have been flushed.
  EXPECT_EQ(readAll(path), "frame = 12\nprocessing via CPU\n");  // flushed before close
}

TEST_F(LogTest, NothingIsWrittenWithoutTheVariable) {
  // An unset variable and an empty one must both leave logging disabled.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) setenv("OFX_PLUGIN_LOGFILE", value, 1);
    else unsetenv("OFX_PLUGIN_LOGFILE");
    EXPECT_FALSE(OFX::Log::open());
    EXPECT_FALSE(OFX::Log::isOpen());
    OFX::Log::print("dropped %d", 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));  // not even the default file name
}

// Output is kept only between open and close.
TEST_F(LogTest, PrintBeforeOpenIsDropped) {
  const auto path = dir / "late.log";
  setenv("OFX_PLUGIN_LOGFILE", path.c_str(), 1);
  OFX::Log::print("too early");
  ASSERT_TRUE(OFX::Log::open());
  OFX::Log::print("kept");
  OFX::Log::close();
  OFX::Log::print("too late");
  EXPECT_EQ(readAll(path), "kept\n");
}

}  // namespace

// The pieces the command-line host runs on several threads: background
// tasks that hand their failures back, and captures of library messages
// that overlap in time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BackgroundTask.h"
#include "LibraryMessages.h"

using namespace emulsa::host;

namespace {

TEST(BackgroundTaskTest, WaitReturnsWhenTheJobIsDoneAndRethrowsItsFailureOnce) {
  BackgroundTask task;
  task.wait();  // nothing started: returns at once
  std::atomic<int> runs{0};
  task.start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++runs;
  });
  task.wait();
  EXPECT_EQ(runs.load(), 1);

  task.start([] { throw std::runtime_error("frame 7 failed"); });
  try {
    task.wait();
    ADD_FAILURE() << "the failure was not handed back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "frame 7 failed");
  }
  EXPECT_NO_THROW(task.wait());  // handed back once only

  // A new job waits for the one in hand; a failure nobody collected is
  // dropped, not reported for the next job.
  task.start([] { throw std::runtime_error("not collected"); });
  task.start([&] { ++runs; });
  EXPECT_NO_THROW(task.wait());
  EXPECT_EQ(runs.load(), 2);
}

TEST(BackgroundTaskTest, DestructionWaitsForTheJobInHand) {
  std::atomic<bool> finished{false};
  {
    BackgroundTask task;
    task.start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
  }
  EXPECT_TRUE(finished.load());
}

// Descriptor 2 pointed at a file of the test's own for the test's length.
struct StderrToFile {
  std::string path;
  int saved;
  explicit StderrToFile(const std::string& file) : path(file) {
    std::fflush(stderr);
    saved = dup(STDERR_FILENO);
    std::FILE* f = std::fopen(path.c_str(), "w");
    dup2(fileno(f), STDERR_FILENO);
    std::fclose(f);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Two captures that overlap (a frame read on one thread while another is
// written on a second) each get their own messages, the host's own messages
// still reach the real stderr meanwhile, and stderr is whole again after
// both, whichever ends first.
TEST(CapturedStderrTest, OverlappingCapturesRestoreStderrAndKeepTheHostsMessages) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("emulsa_stderr_" + std::to_string(getpid()) + ".txt"))
                               .string();
  std::string first, second;
  std::string seen;
  {
    StderrToFile real(file);
    std::FILE* host = hostMessages();
    auto a = std::make_unique<CapturedStderr>();
    std::fputs("reader library message\n", stderr);
    std::thread other([&] {
      CapturedStderr b;
      std::fputs("writer library message\n", stderr);
      std::fputs("progress line\n", host);
      second = b.take();
    });
    other.join();
    first = a->take();
    a.reset();
    std::fputs("after both\n", stderr);
    seen = real.text();
  }
  std::filesystem::remove(file);
  EXPECT_NE(first.find("reader library message"), std::string::npos) << first;
  EXPECT_EQ(second, "writer library message");
  EXPECT_EQ(seen, "progress line\nafter both\n");
}

#if defined(__SANITIZE_ADDRESS__)
// A memory error found while a capture holds descriptor 2 (inside the image
// library, say) ends the process; its report must still reach the real
// stderr, not the capture's file that dies with the process.
void readPastTheEnd() {
  CapturedStderr capture;
  std::vector<int> values(4);
  const int* data = values.data();
  volatile size_t past = values.size();
  volatile int read = data[past];  // kept: the value is used
  (void)read;
}

TEST(CapturedStderrTest, SanitizerReportsDuringACaptureReachTheRealStderr) {
  // A fresh process: its first capture is the one that sends the reports.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(readPastTheEnd(), ::testing::ExitedWithCode(1), "AddressSanitizer: (heap|container)-buffer-overflow");
}
#else
TEST(CapturedStderrTest, SanitizerReportsDuringACaptureReachTheRealStderr) {
  GTEST_SKIP() << "needs a build with AddressSanitizer (scripts/test.sh makes one)";
}
#endif

}  // namespace

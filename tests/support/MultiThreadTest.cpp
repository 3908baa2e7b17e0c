// The processor run through a host's multi-thread suite (FakeHost starts
// one std::thread per requested thread).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "support/ofxsImageEffect.h"
#include "support/ofxsProcessing.h"

namespace {

// Only the property and multi-thread suites are offered, so the processor runs without image
// effect or parameter suites.
class MultiThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::host().withImageEffect = false;
    fake::host().withParameter = false;
    fake::host().install();
  }
  void TearDown() override { fake::Host::uninstall(); }
};

// Counts how often each row is processed and on which threads.
class RowCounter : public OFX::ImageProcessor {
 public:
  // One atomic counter per row, because bands update them from concurrent threads.
  RowCounter(OFX::ImageEffect& effect, int rows) : OFX::ImageProcessor(effect), rowHits(static_cast<size_t>(rows)) {}
  std::vector<std::atomic<int>> rowHits;
  std::atomic<int> bandCount{0};
  void multiThreadProcessImages(OfxRectI w) override {
    ++bandCount;
    for (int y = w.y1; y < w.y2; ++y) ++rowHits[static_cast<size_t>(y)];
  }
};

// 1080 rows over 16 CPUs is 67.5 rows per band, so the test only checks for 16 bands and that each
// row is hit exactly once.
TEST_F(MultiThreadTest, HdFrameOnSixteenCpusIsSplitIntoSixteenBandsCoveringEveryRowOnce) {
  fake::host().numCPUs = 16;
  OFX::ImageEffect effect(nullptr);
  RowCounter p(effect, 1080);
  p.setRenderWindow({0, 0, 1920, 1080});
  p.process();
  EXPECT_EQ(p.bandCount.load(), 16);
  for (size_t y = 0; y < p.rowHits.size(); ++y) ASSERT_EQ(p.rowHits[y].load(), 1) << "row " << y;
}

class ThrowingWorker : public OFX::MultiThread::Processor {
 public:
  std::atomic<int> ran{0};
  void multiThreadFunction(unsigned int index, unsigned int) override {
    ++ran;
    if (index == 2) throw std::runtime_error("band 2 failed");
  }
};

// Worker 2's exception must reach the caller only after all four workers have run.
TEST_F(MultiThreadTest, WorkerExceptionIsRethrownOnTheCallingThread) {
  ThrowingWorker worker;
  try {
    worker.multiThread(4);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "band 2 failed");
  }
  EXPECT_EQ(worker.ran.load(), 4);  // the other workers still ran
}

class CallingThreadRecorder : public OFX::MultiThread::Processor {
 public:
  // Records each call's index and count, plus the id of the last thread that ran.
  std::mutex mutex;  // workers may record at the same time
  std::vector<std::pair<unsigned, unsigned>> calls;
  std::thread::id thread;
  void multiThreadFunction(unsigned int index, unsigned int count) override {
    std::lock_guard lock(mutex);
    calls.emplace_back(index, count);
    thread = std::this_thread::get_id();
  }
};

// The fake host runs both workers and then reports kOfxStatErrFatal, which must surface as a Suite
// exception.
TEST_F(MultiThreadTest, SuiteFailureStatusIsThrown) {
  fake::host().multiThreadStatus = kOfxStatErrFatal;
  CallingThreadRecorder worker;
  try {
    worker.multiThread(2);
    FAIL() << "no exception";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrFatal);
  }
}

// The fake host would use a std::thread, so a matching thread id shows that a single thread is run
// directly, with index 0 of 1.
TEST_F(MultiThreadTest, OneThreadRunsOnTheCallingThread) {
  CallingThreadRecorder worker;
  worker.multiThread(1);
  ASSERT_EQ(worker.calls.size(), 1u);
  EXPECT_EQ(worker.calls[0], std::make_pair(0u, 1u));
  EXPECT_EQ(worker.thread, std::this_thread::get_id());
}

// A request of 0 takes the host's three CPUs: three calls, each told the count is 3.
TEST_F(MultiThreadTest, ZeroMeansTheHostCpuCount) {
  fake::host().numCPUs = 3;
  struct Counter : OFX::MultiThread::Processor {
    std::atomic<int> n{0};
    std::atomic<unsigned> max{0};
    void multiThreadFunction(unsigned int, unsigned int count) override {
      ++n;
      max = count;
    }
  } worker;
  worker.multiThread(0);
  EXPECT_EQ(worker.n.load(), 3);
  EXPECT_EQ(worker.max.load(), 3u);
}

// No host is installed here, so eight requested threads still become one call with index 0 of 1 on
// the caller's thread.
TEST(MultiThreadNoHost, RunsOnceOnTheCallingThreadWhateverIsAsked) {
  CallingThreadRecorder worker;
  worker.multiThread(8);
  ASSERT_EQ(worker.calls.size(), 1u);
  EXPECT_EQ(worker.calls[0], std::make_pair(0u, 1u));
  EXPECT_EQ(worker.thread, std::this_thread::get_id());
}

}  // namespace

// The block executor on its own: which threads run, and block semantics
// (shared memory, barriers, divergence, floating-point control).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <ostream>
#include <vector>

#include "BlockExecutor.h"
#include "FibreSwitch.h"
#include "StandinTestKernels.h"

using emulsa_standin::Extent;
using emulsa_standin::GridOutcome;
using emulsa_standin::runGrid;

namespace {

// Counts the threads or blocks an extent covers as the product of its three sides; 3x5x1 gives 15.
unsigned volume(Extent e) { return e.x * e.y * e.z; }

struct Shape {
  Extent grid, block;
};
// These printers let gtest name a failing parameter, for example as "grid 3x5x1 block 7x3x1".
std::ostream& operator<<(std::ostream& os, Extent e) { return os << e.x << "x" << e.y << "x" << e.z; }
std::ostream& operator<<(std::ostream& os, const Shape& s) { return os << "grid " << s.grid << " block " << s.block; }

class ExecutorPlaces : public testing::TestWithParam<Shape> {};

TEST_P(ExecutorPlaces, EveryThreadOfEveryBlockRunsOnceWithItsCoordinates) {
  const auto [grid, block] = GetParam();
  // One record for each thread of the whole grid; the size_t operand makes the product size_t
  // rather than unsigned.
  std::vector<PlaceRecord> records(size_t(volume(grid)) * volume(block));
  const GridOutcome outcome = runGrid(
      grid, block, [](void* r) { recordPlaces(static_cast<PlaceRecord*>(r)); }, records.data());
  ASSERT_TRUE(outcome.completed) << outcome.fault;

  // The nested loops walk blocks z, y, x and then threads z, y, x, x fastest, so slot is the
  // thread's linear index in the grid; the test expects each thread's record at that index.
  size_t slot = 0;
  for (unsigned bz = 0; bz < grid.z; ++bz)
    for (unsigned by = 0; by < grid.y; ++by)
      for (unsigned bx = 0; bx < grid.x; ++bx)
        for (unsigned tz = 0; tz < block.z; ++tz)
          for (unsigned ty = 0; ty < block.y; ++ty)
            for (unsigned tx = 0; tx < block.x; ++tx) {
              const PlaceRecord& r = records[slot++];
              SCOPED_TRACE(testing::Message() << "block " << bx << "," << by << "," << bz << " thread " << tx << ","
                                              << ty << "," << tz);
              // This is an ASSERT so that a record that was never visited, or visited twice, stops
              // the test before its coordinates are compared.
              ASSERT_EQ(r.visits.load(), 1);
              // For example, thread 3 of block 2 in blocks 7 wide has global x 2*7+3 = 17.
              EXPECT_EQ(r.globalX, int(bx * block.x + tx));
              EXPECT_EQ(r.globalY, int(by * block.y + ty));
              EXPECT_EQ(r.localX, int(tx));
              EXPECT_EQ(r.localY, int(ty));
              EXPECT_EQ(r.groupX, int(bx));
              EXPECT_EQ(r.groupY, int(by));
              EXPECT_EQ(r.blockDim.x, block.x);
              EXPECT_EQ(r.blockDim.y, block.y);
              EXPECT_EQ(r.blockDim.z, block.z);
              EXPECT_EQ(r.gridDim.x, grid.x);
              EXPECT_EQ(r.gridDim.y, grid.y);
              EXPECT_EQ(r.gridDim.z, grid.z);
            }
}

// The 1024-wide and 32x32 blocks put many fibres in one block, and 67 blocks are spread over both
// OS threads. A 1x1x1 grid runs on the launching thread alone, because runGrid starts the helper
// only when there is more than one block.
INSTANTIATE_TEST_SUITE_P(OddShapes, ExecutorPlaces,
                         testing::Values(Shape{{1, 1, 1}, {1, 1, 1}}, Shape{{3, 5, 1}, {7, 3, 1}},
                                         Shape{{2, 3, 4}, {5, 3, 2}}, Shape{{1, 1, 1}, {1024, 1, 1}},
                                         Shape{{3, 2, 1}, {32, 32, 1}}, Shape{{2, 1, 3}, {1, 1, 64}},
                                         Shape{{67, 1, 1}, {64, 1, 1}}));

struct ReverseCase {
  int blockWidth, blocks, rounds;
};
std::ostream& operator<<(std::ostream& os, const ReverseCase& c) {
  return os << c.blocks << " blocks of " << c.blockWidth << ", " << c.rounds << " rounds";
}

class ExecutorSharedMemory : public testing::TestWithParam<ReverseCase> {};

// Every block reverses its own slice through its shared memory; blocks run
// on two OS threads, so a shared copy that is not per block, or a barrier
// that does not hold every thread back, scrambles the values.
TEST_P(ExecutorSharedMemory, BarriersOrderTheThreadsOfEachBlock) {
  const auto [blockWidth, blocks, rounds] = GetParam();
  // Each element starts as its own index, so the expected value after the kernel can be computed
  // from the position alone.
  std::vector<int> data(size_t(blockWidth) * size_t(blocks));
  std::iota(data.begin(), data.end(), 0);
  struct Args {
    int* data;
    int blockWidth, rounds;
  } args{data.data(), blockWidth, rounds};
  const GridOutcome outcome = runGrid(
      {unsigned(blocks), 1, 1}, {unsigned(blockWidth), 1, 1},
      [](void* a) {
        const auto& args = *static_cast<Args*>(a);
        reverseWithinBlocks(args.data, args.blockWidth, args.rounds);
      },
      &args);
  ASSERT_TRUE(outcome.completed) << outcome.fault;
  for (int b = 0; b < blocks; ++b) {
    for (int l = 0; l < blockWidth; ++l) {
      // Odd rounds leave each slice reversed and even rounds restore it. With width 7 and 1 round,
      // thread 0 receives source 6; with 2 rounds it gets back 0.
      const int source = rounds % 2 ? blockWidth - 1 - l : l;
      ASSERT_EQ(data[size_t(b * blockWidth + l)], b * blockWidth + source) << "block " << b << " thread " << l;
    }
  }
}

// A width of 1 makes every barrier trivial. 1024 threads over 3 rounds reuses the shared copy
// across several barriers within one block.
INSTANTIATE_TEST_SUITE_P(Blocks, ExecutorSharedMemory,
                         testing::Values(ReverseCase{1, 3, 1}, ReverseCase{7, 40, 1}, ReverseCase{1024, 8, 3},
                                         ReverseCase{96, 200, 2}));

struct DivergenceCase {
  Divergence kind;
  int split;
  const char* fault;  // part of the report
};
std::ostream& operator<<(std::ostream& os, const DivergenceCase& c) { return os << c.fault; }

class ExecutorDivergence : public testing::TestWithParam<DivergenceCase> {};

TEST_P(ExecutorDivergence, IsReportedAndStopsTheGrid) {
  const auto [kind, split, fault] = GetParam();
  // One flag for each of the 64 threads in each of the 4 blocks.
  std::vector<int> reached(64 * 4, 0);
  struct Args {
    int* reached;
    Divergence kind;
    int split;
  } args{reached.data(), kind, split};
  const GridOutcome outcome = runGrid(
      {4, 1, 1}, {64, 1, 1},
      [](void* a) {
        const auto& args = *static_cast<Args*>(a);
        divergentBarrier(args.reached, args.kind, args.split);
      },
      &args);
  EXPECT_FALSE(outcome.completed);
  EXPECT_NE(outcome.fault.find(fault), std::string::npos) << outcome.fault;
  // The fault names the barrier by file and line, and here the barriers are in the kernel header.
  EXPECT_NE(outcome.fault.find("StandinTestKernels.h"), std::string::npos) << outcome.fault;
  // A faulted block never resumes the threads that wait.
  EXPECT_LT(std::accumulate(reached.begin(), reached.end(), 0), int(reached.size()));
}

// The expected counts follow from 64 threads per block. EarlyReturn with split 63 leaves 63
// waiting, while ExtraRound with split 10 leaves 64 - 10 = 54 waiting.
INSTANTIATE_TEST_SUITE_P(Misuses, ExecutorDivergence,
                         testing::Values(DivergenceCase{Divergence::EarlyReturn, 63, "63 of 64 threads wait"},
                                         DivergenceCase{Divergence::EarlyReturn, 1, "1 of 64 threads wait"},
                                         DivergenceCase{Divergence::TwoBarriers, 32, "different barriers"},
                                         DivergenceCase{Divergence::ExtraRound, 10, "54 of 64 threads wait"}));

// The fault abandons fibres partway through the block, so the thread's scheduler must still be
// free and have stacks to hand out for the next launch.
TEST(Executor, RunsAgainAfterADivergentGrid) {
  std::vector<int> reached(64, 0);
  struct Args {
    int* reached;
    Divergence kind;
    int split;
  };
  Args bad{reached.data(), Divergence::EarlyReturn, 5};
  // With split 64, all 64 threads of the single block reach the barrier, so the grid completes and
  // each of the 64 flags is set once.
  Args good{reached.data(), Divergence::EarlyReturn, 64};
  auto body = [](void* a) {
    const auto& args = *static_cast<Args*>(a);
    divergentBarrier(args.reached, args.kind, args.split);
  };
  EXPECT_FALSE(runGrid({1, 1, 1}, {64, 1, 1}, body, &bad).completed);
  const GridOutcome outcome = runGrid({1, 1, 1}, {64, 1, 1}, body, &good);
  ASSERT_TRUE(outcome.completed) << outcome.fault;
  EXPECT_EQ(std::accumulate(reached.begin(), reached.end(), 0), 64);
}

// One thread's change of rounding, flush-to-zero or x87 precision reaches no
// other thread and not the launching OS thread; threads start with IEEE
// defaults even when the host flushes subnormals.
TEST(Executor, FloatingPointControlStaysWithItsThread) {
  // The control word stands for a host that flushes subnormals. The original is restored at the
  // next setFpControl, before any ASSERT can leave the test early.
  const unsigned hostMxcsr = 0x1F80u | 0x8040u;  // the host flushes subnormals
  const emulsa_standin::FpControl before = emulsa_standin::currentFpControl();
  // Only the low 32 bits are replaced and the upper half is kept; the test checks that upper half
  // unchanged after the grid.
  emulsa_standin::setFpControl((before & ~uint64_t{0xFFFFFFFF}) | hostMxcsr);

  constexpr int kBlock = 16, kBlocks = 6;
  std::vector<unsigned> mxcsr(kBlock * kBlocks), x87(kBlock * kBlocks);
  std::vector<float> product(kBlock * kBlocks);
  struct Args {
    unsigned *mxcsr, *x87;
    float* product;
    float tiny, tiny2;
  } args{mxcsr.data(), x87.data(), product.data(), 1e-30f, 1e-10f};
  const GridOutcome outcome = runGrid(
      {kBlocks, 1, 1}, {kBlock, 1, 1},
      [](void* a) {
        const auto& args = *static_cast<Args*>(a);
        reportFpControl(args.mxcsr, args.x87, args.product, args.tiny, args.tiny2);
      },
      &args);
  // This is read before the restore so that it shows what the grid left on the launching thread.
  const emulsa_standin::FpControl after = emulsa_standin::currentFpControl();
  emulsa_standin::setFpControl(before);
  ASSERT_TRUE(outcome.completed) << outcome.fault;

  // The six lowest bits are masked out because arithmetic on this thread may set them.
  EXPECT_EQ(unsigned(after) & ~0x3Fu, hostMxcsr);
  EXPECT_EQ(after >> 32, before >> 32);
  const float subnormal = 1e-30f * 1e-10f;  // computed here with IEEE defaults
  ASSERT_NE(subnormal, 0.0f);
  for (int i = 0; i < kBlock * kBlocks; ++i) {
    // Thread 0 of every block is the one that changes its control; every other thread must still
    // see the defaults a fibre starts with.
    const bool changer = i % kBlock == 0;
    SCOPED_TRACE(i);
    EXPECT_EQ(mxcsr[size_t(i)], changer ? 0xFFC0u : 0x1F80u);
    EXPECT_EQ(x87[size_t(i)], changer ? 0x007Fu : 0x037Fu);
    EXPECT_EQ(product[size_t(i)], changer ? 0.0f : subnormal);
  }
}

}  // namespace

// The one place that picks the CPU stages' vector routines: forcing an
// instruction set picks that set's routines, every routine is there, and
// each vector level runs loops of its own (a level wired to another's
// routines gives the same bits, so only this shows it).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kernel/SimdTarget.h"
#include "stages/CpuKernels.h"

namespace {

class CpuKernelsTest : public ::testing::Test {
 protected:
  void TearDown() override { resetSimdTarget(); }
};

TEST_F(CpuKernelsTest, ForcedTargetPicksItsOwnCompleteSet) {
  for (SimdTarget target : availableSimdTargets()) {
    SCOPED_TRACE(simdTargetName(target));
    forceSimdTarget(target);
    const CpuKernels& k = cpuKernels();
    EXPECT_EQ(k.target, target);
    ASSERT_TRUE(k.filter && k.lookup && k.weave && k.grain && k.interleave && k.printLook);
    EXPECT_TRUE(k.filter->vertical && k.filter->horizontal);
    EXPECT_TRUE(k.lookup->lin && k.lookup->log && k.lookup->halationGain);
    EXPECT_TRUE(k.weave->columns && k.weave->rows);
    EXPECT_TRUE(k.grain->gridAmplitude && k.grain->scaleByNoise && k.grain->correlate);
    EXPECT_TRUE(k.interleave->planarFromRgba && k.interleave->rgbaFromPlanar);
    EXPECT_TRUE(k.printLook->plain && k.printLook->interpolating && k.printLook->truncating);
  }
  resetSimdTarget();
  EXPECT_EQ(cpuKernels().target, availableSimdTargets().back());
}

TEST_F(CpuKernelsTest, EachLevelRunsItsOwnLoops) {
  std::set<const void*> vertical, horizontal, lookups, weave, grain, looks;
  const std::vector<SimdTarget> targets = availableSimdTargets();
  for (SimdTarget target : targets) {
    forceSimdTarget(target);
    const CpuKernels& k = cpuKernels();
    vertical.insert(reinterpret_cast<const void*>(k.filter->vertical));
    horizontal.insert(reinterpret_cast<const void*>(k.filter->horizontal));
    lookups.insert(reinterpret_cast<const void*>(k.lookup->lin));
    weave.insert(reinterpret_cast<const void*>(k.weave->columns));
    grain.insert(reinterpret_cast<const void*>(k.grain->scaleByNoise));
    looks.insert(reinterpret_cast<const void*>(k.printLook->interpolating));
  }
  for (const auto* routines : {&vertical, &horizontal, &lookups, &weave, &grain, &looks})
    EXPECT_EQ(routines->size(), targets.size());
}

}  // namespace

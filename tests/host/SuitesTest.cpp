/*
 * Exercises the suites the host gives plug-ins, fetched through the host's fetchSuite just as a
 * plug-in would fetch them. The tests check which suite names and versions exist and how the
 * multi-thread suite dispatches jobs, handles nested calls and locks its mutexes. They also cover
 * the counting and reuse of plain and image memory, the message suites, parameter definition and
 * value passing, parametric curves, and the image-plane suite on a single-view effect. Every test
 * that changes the host thread count sets it back to 0 at its end. Tests that read HostState
 * compare against values taken first, because that state is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "EffectObjects.h"
#include "HostState.h"
#include "OfxApiAdditions.h"
#include "SuiteParts.h"

using namespace emulsa::host;

namespace {

// Fetches through the host's own table. It throws on a null result, so a missing suite ends the
// test with an error instead of a null dereference at the cast.
template <typename Suite>
const Suite& fetch(const char* name, int version) {
  OfxHost* host = ofxHost();
  const void* suite = host->fetchSuite(host->host, name, version);
  if (!suite) throw std::runtime_error(std::string("no suite ") + name);
  return *static_cast<const Suite*>(suite);
}

TEST(FetchSuite, KnowsItsSuitesAndVersionsOnly) {
  OfxHost* host = ofxHost();
  const struct {
    const char* name;
    int version;
    bool present;
  } cases[] = {
      {kOfxPropertySuite, 1, true},     {kOfxImageEffectSuite, 1, true}, {kOfxParameterSuite, 1, true},
      {kOfxMemorySuite, 1, true},       {kOfxMultiThreadSuite, 1, true}, {kOfxMessageSuite, 1, true},
      {kOfxMessageSuite, 2, true},      {kOfxPropertySuite, 2, false},   {kOfxMessageSuite, 3, false},
      {"OfxInteractSuite", 1, false},   {"", 1, false},
      {kOfxParametricParameterSuite, 1, true}, {kOfxParametricParameterSuite, 2, false},
      {kFnOfxImageEffectPlaneSuite, 1, true},  {kFnOfxImageEffectPlaneSuite, 2, true},
      {kFnOfxImageEffectPlaneSuite, 3, false},
  };
  // Only the message suite and the image-plane suite answer to version 2. Every other suite exists
  // at version 1 only, and unknown or empty names return null.
  for (const auto& c : cases)
    EXPECT_EQ(host->fetchSuite(host->host, c.name, c.version) != nullptr, c.present) << c.name << " v" << c.version;
  // A null name is also answered with null rather than a crash.
  EXPECT_EQ(host->fetchSuite(host->host, nullptr, 1), nullptr);
}

// Marks which job indices ran and on which threads.
struct Coverage {
  std::mutex mutex;
  std::set<unsigned> indices;
  std::atomic<int> spawned{0};
  // Overwritten by every job. All jobs of one call receive the same max, so the last write is the
  // value.
  unsigned reportedMax = 0;
};

// Job body for multiThread. A job counts as spawned only when it runs on a spawned thread and the
// index reported by multiThreadIndex equals the index it was passed. own starts at 99 so that a
// call which writes nothing cannot match a small index.
void record(unsigned index, unsigned max, void* arg) {
  auto* c = static_cast<Coverage*>(arg);
  const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  unsigned own = 99;
  mt.multiThreadIndex(&own);
  std::lock_guard lock(c->mutex);
  c->indices.insert(index);
  c->reportedMax = max;
  if (mt.multiThreadIsSpawnedThread() && own == index) ++c->spawned;
}

TEST(MultiThreadSuite, RunsEveryIndexOnceOnSpawnedThreads) {
  const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  setHostThreadCount(3);
  unsigned cpus = 0;
  ASSERT_EQ(mt.multiThreadNumCPUs(&cpus), kOfxStatOK);
  EXPECT_EQ(cpus, 3u);
  // Job counts below, equal to and above the three threads. For each count, indices 0 to n-1 must
  // all appear and max must equal n. Exactly n jobs must also pass the spawned-thread check.
  for (unsigned n : {2u, 3u, 7u}) {
    Coverage c;
    ASSERT_EQ(mt.multiThread(record, n, &c), kOfxStatOK);
    EXPECT_EQ(c.indices.size(), n);
    EXPECT_EQ(*c.indices.rbegin(), n - 1);
    EXPECT_EQ(c.reportedMax, n);
    EXPECT_EQ(c.spawned, int(n));
  }
  // Back on the test's own thread after the call, which is not a spawned thread.
  EXPECT_EQ(mt.multiThreadIsSpawnedThread(), 0);
  // A null job function is refused with kOfxStatErrValue.
  EXPECT_EQ(mt.multiThread(nullptr, 2, nullptr), kOfxStatErrValue);
  setHostThreadCount(0);
}

// Each outer job starts an inner call of two jobs while already on a pool thread. Both inner calls
// record into the same Coverage, so the set ends up as {0, 1}.
void nested(unsigned, unsigned, void* arg) {
  const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  mt.multiThread(record, 2, arg);
}

TEST(MultiThreadSuite, NestedCallsRunInlineWithoutDeadlock) {
  const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  setHostThreadCount(2);
  Coverage c;
  ASSERT_EQ(mt.multiThread(nested, 2, &c), kOfxStatOK);
  EXPECT_EQ(c.indices, (std::set<unsigned>{0, 1}));
  setHostThreadCount(0);
}

// Output memory reused from an earlier frame is cleared on the host's
// threads: every float, whatever the count's split, and nothing beyond it.
TEST(MultiThreadSuite, ClearOnHostThreadsZeroesExactlyTheCountGiven) {
  // Counts 0, 7, 2^21 and (5<<20)+3 = 5242883. That last count leaves a remainder whether it is
  // split between 2 or 3 threads, so an uneven split must still reach the last float.
  for (unsigned threads : {1u, 2u, 3u})
    for (size_t count : {size_t(0), size_t(7), size_t(1) << 21, (size_t(5) << 20) + 3}) {
      setHostThreadCount(threads);
      // One extra float past the count keeps its 1.0 as a sentinel, showing that nothing beyond
      // the count is written.
      std::vector<float> data(count + 1, 1.0f);
      clearOnHostThreads(data.data(), count);
      EXPECT_EQ(std::count(data.begin(), data.end() - 1, 0.0f), std::ptrdiff_t(count)) << threads << " " << count;
      EXPECT_EQ(data.back(), 1.0f) << threads << " " << count;
    }
  setHostThreadCount(0);
}

TEST(MultiThreadSuite, MutexesLockRecursivelyAndTryLockReportsContention) {
  const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  OfxMutexHandle m = nullptr;
  ASSERT_EQ(mt.mutexCreate(&m, 1), kOfxStatOK);  // created locked once
  EXPECT_EQ(mt.mutexLock(m), kOfxStatOK);
  // This thread now holds the mutex three times, from create, lock and try-lock, because locking
  // is recursive. Any other thread's try-lock must fail with kOfxStatFailed while it is held.
  EXPECT_EQ(mt.mutexTryLock(m), kOfxStatOK);
  std::atomic<OfxStatus> other{kOfxStatOK};
  std::thread([&] { other = mt.mutexTryLock(m); }).join();
  EXPECT_EQ(other, kOfxStatFailed);
  // Three unlocks match the three holds. After them, another thread's try-lock succeeds, and that
  // thread unlocks again before exiting so the destroy below is not refused.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
  std::thread([&] {
    other = mt.mutexTryLock(m);
    if (other == kOfxStatOK) mt.mutexUnLock(m);
  }).join();
  EXPECT_EQ(other, kOfxStatOK);
  EXPECT_EQ(mt.mutexDestroy(m), kOfxStatOK);
  // A null handle is refused with kOfxStatErrBadHandle.
  EXPECT_EQ(mt.mutexLock(nullptr), kOfxStatErrBadHandle);
}

TEST(MemorySuites, CountOutstandingBlocksAndRejectForeignOnes) {
  const auto& mem = fetch<OfxMemorySuiteV1>(kOfxMemorySuite, 1);
  const auto& fx = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
  // Counters are read first and compared relative to those values, because other tests in the
  // process change them too.
  const long before = HostState::get().memoryBlocksOut;
  const long imagesBefore = HostState::get().imageMemoryBlocksOut;
  void* block = nullptr;
  ASSERT_EQ(mem.memoryAlloc(nullptr, 0, &block), kOfxStatOK);  // zero bytes still gives a block
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HostState::get().memoryBlocksOut, before + 1);
  int local = 0;
  // An address the suite never handed out is refused, and the counter is left alone.
  EXPECT_EQ(mem.memoryFree(&local), kOfxStatErrBadHandle);
  EXPECT_EQ(mem.memoryFree(block), kOfxStatOK);
  EXPECT_EQ(mem.memoryFree(block), kOfxStatErrBadHandle);  // double free is refused
  EXPECT_EQ(HostState::get().memoryBlocksOut, before);

  OfxImageMemoryHandle image = nullptr;
  ASSERT_EQ(fx.imageMemoryAlloc(nullptr, 100, &image), kOfxStatOK);
  void* data = nullptr;
  ASSERT_EQ(fx.imageMemoryLock(image, &data), kOfxStatOK);
  // The locked image memory is 16-byte aligned. Writing all 100 bytes checks that the whole
  // requested size is usable.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
  std::memset(data, 1, 100);
  EXPECT_EQ(fx.imageMemoryUnlock(image), kOfxStatOK);
  EXPECT_EQ(HostState::get().imageMemoryBlocksOut, imagesBefore + 1);
  EXPECT_EQ(fx.imageMemoryFree(image), kOfxStatOK);
  EXPECT_EQ(fx.imageMemoryFree(image), kOfxStatErrBadHandle);
  EXPECT_EQ(fx.imageMemoryLock(image, &data), kOfxStatErrBadHandle);
  EXPECT_EQ(HostState::get().imageMemoryBlocksOut, imagesBefore);
}

// Freed image memory serves the next request of the same size (a render asks
// for the same buffers every frame), without ever holding more than was out
// at once; a different size gets memory of its own.
TEST(MemorySuites, ImageMemoryIsReusedWithinThePeak) {
  const auto& fx = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
  // Emptying the pool first means any block returned below can only come from a or b.
  releaseImageMemoryPool();
  const size_t kBytes = 1 << 20;
  OfxImageMemoryHandle a = nullptr, b = nullptr;
  ASSERT_EQ(fx.imageMemoryAlloc(nullptr, kBytes, &a), kOfxStatOK);
  ASSERT_EQ(fx.imageMemoryAlloc(nullptr, kBytes, &b), kOfxStatOK);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(fx.imageMemoryLock(a, &first), kOfxStatOK);
  ASSERT_EQ(fx.imageMemoryLock(b, &second), kOfxStatOK);
  // Large image blocks are 64-byte aligned.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
  EXPECT_EQ(fx.imageMemoryFree(a), kOfxStatOK);
  EXPECT_EQ(fx.imageMemoryFree(b), kOfxStatOK);

  OfxImageMemoryHandle again = nullptr, other = nullptr;
  ASSERT_EQ(fx.imageMemoryAlloc(nullptr, kBytes, &again), kOfxStatOK);
  ASSERT_EQ(fx.imageMemoryAlloc(nullptr, kBytes / 2, &other), kOfxStatOK);
  void* reused = nullptr;
  void* fresh = nullptr;
  ASSERT_EQ(fx.imageMemoryLock(again, &reused), kOfxStatOK);
  ASSERT_EQ(fx.imageMemoryLock(other, &fresh), kOfxStatOK);
  // The 1 MiB request made after both frees gets back one of the two freed blocks. The pool is not
  // required to pick either one in particular.
  EXPECT_TRUE(reused == first || reused == second);
  std::memset(fresh, 2, kBytes / 2);
  std::memset(reused, 3, kBytes);  // the whole block is the caller's (the sanitizers check)
  EXPECT_EQ(fx.imageMemoryFree(again), kOfxStatOK);
  EXPECT_EQ(fx.imageMemoryFree(other), kOfxStatOK);
  // Empties the pool again so freed blocks are not held on into later tests.
  releaseImageMemoryPool();
}

TEST(MessageSuite, FormatsAndKeepsMessages) {
  const auto& v1 = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
  const auto& v2 = fetch<OfxMessageSuiteV2>(kOfxMessageSuite, 2);
  // Messages are only stored, not printed, and clearing the store makes the indices below start at
  // 0.
  HostState::get().printMessages = false;
  HostState::get().clearMessages();
  EXPECT_EQ(v1.message(nullptr, kOfxMessageError, "id1", "value %d of %s", 3, "x"), kOfxStatOK);
  // Through the message call, a question is answered with kOfxStatReplyYes.
  EXPECT_EQ(v2.message(nullptr, kOfxMessageQuestion, "id2", "sure?"), kOfxStatReplyYes);
  EXPECT_EQ(v2.setPersistentMessage(nullptr, kOfxMessageWarning, "id3", "%s", "kept"), kOfxStatOK);
  EXPECT_EQ(v2.clearPersistentMessage(nullptr), kOfxStatOK);
  const auto messages = HostState::get().messages();
  // Three are stored: the two plain messages and the persistent one, while clearPersistentMessage
  // adds none. The persistent message is third, with its %s filled in.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "value 3 of x");
  EXPECT_EQ(messages[0].type, kOfxMessageError);
  EXPECT_EQ(messages[2].text, "kept");
  // Printing is switched back on, since HostState outlives this test.
  HostState::get().printMessages = true;
}

// Parameters defined through the suite, read back through its varargs.
TEST(ParameterSuite, DefinesTypesWithDefaultsAndPassesValuesByType) {
  const auto& ps = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
  const auto& props = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
  ParamSet set;
  OfxPropertySetHandle p = nullptr;
  // Only the 'size' definition asks for its property set, so that its default can be set. The
  // others pass nullptr, which paramDefine accepts.
  ASSERT_EQ(ps.paramDefine(set.handle(), kOfxParamTypeDouble2D, "size", &p), kOfxStatOK);
  const double def[2] = {1.5, 2.5};
  ASSERT_EQ(props.propSetDoubleN(p, kOfxParamPropDefault, 2, def), kOfxStatOK);
  ASSERT_EQ(ps.paramDefine(set.handle(), kOfxParamTypeInteger3D, "cells", nullptr), kOfxStatOK);
  ASSERT_EQ(ps.paramDefine(set.handle(), kOfxParamTypeString, "label", nullptr), kOfxStatOK);
  ASSERT_EQ(ps.paramDefine(set.handle(), kOfxParamTypeRGBA, "tint", nullptr), kOfxStatOK);
  ASSERT_EQ(ps.paramDefine(set.handle(), kOfxParamTypePushButton, "go", nullptr), kOfxStatOK);
  // A second 'size' is refused even with a different type. An unknown type name is refused with
  // kOfxStatErrUnknown.
  EXPECT_EQ(ps.paramDefine(set.handle(), kOfxParamTypeDouble, "size", nullptr), kOfxStatErrExists);
  EXPECT_EQ(ps.paramDefine(set.handle(), "OfxParamTypeWhatever", "w", nullptr), kOfxStatErrUnknown);

  // Values start at the defaults when the parameter is reset (as instances are).
  resetParamValue(*set.find("size"));
  OfxParamHandle size = nullptr, cells = nullptr, label = nullptr, tint = nullptr, go = nullptr;
  ASSERT_EQ(ps.paramGetHandle(set.handle(), "size", &size, nullptr), kOfxStatOK);
  ps.paramGetHandle(set.handle(), "cells", &cells, nullptr);
  ps.paramGetHandle(set.handle(), "label", &label, nullptr);
  ps.paramGetHandle(set.handle(), "tint", &tint, nullptr);
  ps.paramGetHandle(set.handle(), "go", &go, nullptr);
  // An unknown name fails and leaves the earlier handles valid for the checks below.
  EXPECT_EQ(ps.paramGetHandle(set.handle(), "missing", &go, nullptr), kOfxStatErrUnknown);

  double x = 0, y = 0;
  // The varargs follow the parameter's type: a Double2D takes two double pointers, an Integer3D
  // three int pointers, and an RGBA four doubles.
  ASSERT_EQ(ps.paramGetValue(size, &x, &y), kOfxStatOK);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 2.5);
  // The value set at time 4.0 reads back unchanged at time 9.0.
  ASSERT_EQ(ps.paramSetValueAtTime(size, 4.0, 3.0, -1.0), kOfxStatOK);
  ASSERT_EQ(ps.paramGetValueAtTime(size, 9.0, &x, &y), kOfxStatOK);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(y, -1.0);

  int a = 0, b = 0, c = 0;
  ASSERT_EQ(ps.paramSetValue(cells, 4, 5, 6), kOfxStatOK);
  ASSERT_EQ(ps.paramGetValue(cells, &a, &b, &c), kOfxStatOK);
  // A weighted sum checks the order: 4 + 5*10 + 6*100 = 654 only if a, b and c came back as 4, 5
  // and 6.
  EXPECT_EQ(a + b * 10 + c * 100, 654);

  const char* text = nullptr;
  ASSERT_EQ(ps.paramSetValue(label, "grain"), kOfxStatOK);
  ASSERT_EQ(ps.paramGetValue(label, &text), kOfxStatOK);
  EXPECT_STREQ(text, "grain");

  double r = -1, g = -1, bl = -1, al = -1;
  ASSERT_EQ(ps.paramGetValue(tint, &r, &g, &bl, &al), kOfxStatOK);
  // Each channel started at -1, so a sum of 0 rather than -4 shows that all four were written with
  // the RGBA default of 0.
  EXPECT_EQ(r + g + bl + al, 0.0);
  // A push button holds no value, so reading one is unsupported rather than an error of handle or
  // type.
  EXPECT_EQ(ps.paramGetValue(go, &a), kOfxStatErrUnsupported);
  EXPECT_EQ(ps.paramGetValue(nullptr, &a), kOfxStatErrBadHandle);

  double area = 0, unused = 0;
  // Only the first component is checked. The value (3, -1) from time 0 to 2 integrates to 3 * 2 =
  // 6.
  ASSERT_EQ(ps.paramGetIntegral(size, 0.0, 2.0, &area, &unused), kOfxStatOK);
  EXPECT_EQ(area, 6.0);

  // Type defaults of the standard.
  const Param& tintParam = *set.find("tint");
  // Per-type defaults: an RGBA max of 1 per channel, strings single-line and not animating, and
  // doubles animating and enabled.
  EXPECT_EQ(tintParam.props.getDoubles(kOfxParamPropMax), (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(set.find("label")->props.getString(kOfxParamPropStringMode), kOfxParamStringIsSingleLine);
  EXPECT_EQ(set.find("label")->props.getInt(kOfxParamPropAnimates), 0);
  EXPECT_EQ(set.find("size")->props.getInt(kOfxParamPropAnimates), 1);
  EXPECT_EQ(set.find("size")->props.getInt(kOfxParamPropEnabled), 1);
}

// Curves as a curve editor draws them: the identity without points, the
// points' values at the points, no overshoot between them, ends held.
TEST(ParametricSuite, CurvesPassThroughTheirPointsWithoutOvershoot) {
  const auto& ps = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
  const auto& props = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
  const auto& curves = fetch<OfxParametricParameterSuiteV1>(kOfxParametricParameterSuite, 1);
  ParamSet set;
  OfxPropertySetHandle p = nullptr;
  ASSERT_EQ(ps.paramDefine(set.handle(), kOfxParamTypeParametric, "lut", &p), kOfxStatOK);
  // Dimension 2 gives curves 0 and 1, so curve 2 is a bad index further down.
  ASSERT_EQ(props.propSetInt(p, kOfxParamPropParametricDimension, 0, 2), kOfxStatOK);
  OfxParamHandle lut = nullptr;
  ps.paramGetHandle(set.handle(), "lut", &lut, nullptr);
  const auto value = [&](int curve, double x) {
    double v = -99;
    EXPECT_EQ(curves.parametricParamGetValue(lut, curve, 0.0, x, &v), kOfxStatOK);
    return v;
  };
  EXPECT_EQ(value(1, 0.3), 0.3);  // no points: the identity

  // Added out of order, kept in order; a point at the same place replaces it.
  for (const auto& [x, y] : {std::pair{1.0, 1.0}, {0.0, 0.0}, {0.5, 0.9}, {0.5, 0.8}})
    ASSERT_EQ(curves.parametricParamAddControlPoint(lut, 0, 0.0, x, y, false), kOfxStatOK);
  int count = 0;
  ASSERT_EQ(curves.parametricParamGetNControlPoints(lut, 0, 0.0, &count), kOfxStatOK);
  // Four adds leave three points, because the second point at 0.5 replaced the first and kept its
  // own value of 0.8.
  ASSERT_EQ(count, 3);
  double key = 0, at = 0;
  // Points are indexed in sorted order of position, so index 1 is (0.5, 0.8).
  ASSERT_EQ(curves.parametricParamGetNthControlPoint(lut, 0, 0.0, 1, &key, &at), kOfxStatOK);
  EXPECT_EQ(key, 0.5);
  EXPECT_EQ(at, 0.8);
  EXPECT_EQ(value(0, 0.5), 0.8);
  // Outside the points, the ends are held: left of 0 gives the first value 0.0, and right of 1
  // gives the last value 1.0.
  EXPECT_EQ(value(0, -1.0), 0.0);
  EXPECT_EQ(value(0, 2.0), 1.0);
  double before = value(0, 0.0);
  // Sampled every 0.01, the curve never falls. It never exceeds 0.8 before the middle point or 1.0
  // after it, so there is no overshoot.
  for (double x = 0.01; x <= 1.0; x += 0.01) {
    const double v = value(0, x);
    EXPECT_GE(v, before) << x;  // rises where the points rise
    EXPECT_LE(v, x < 0.5 ? 0.8 : 1.0) << x;
    before = v;
  }

  // Points on a line give the line; a level pair stays level.
  ASSERT_EQ(curves.parametricParamDeleteAllControlPoints(lut, 1), kOfxStatOK);
  // All three points lie on y = 0.2 + 0.5x. Samples between them must lie on that line within
  // 1e-12, showing that collinear points interpolate linearly.
  for (double x : {0.0, 0.25, 1.0}) curves.parametricParamAddControlPoint(lut, 1, 0.0, x, 0.2 + 0.5 * x, false);
  for (double x : {0.1, 0.6, 0.9}) EXPECT_NEAR(value(1, x), 0.2 + 0.5 * x, 1e-12) << x;
  // Point 2 moves to (1.0, 0.2) and point 1 is deleted. This leaves (0, 0.2) and (1, 0.2), a level
  // pair, so 0.7 must give 0.2.
  ASSERT_EQ(curves.parametricParamSetNthControlPoint(lut, 1, 0.0, 2, 1.0, 0.2, false), kOfxStatOK);
  ASSERT_EQ(curves.parametricParamDeleteControlPoint(lut, 1, 1), kOfxStatOK);
  EXPECT_NEAR(value(1, 0.7), 0.2, 1e-12);
  // Moving a point's position may move it among the others.
  ASSERT_EQ(curves.parametricParamSetNthControlPoint(lut, 1, 0.0, 0, 2.0, 0.9, false), kOfxStatOK);
  // Point 0, moved to x = 2.0, now sorts after the point at 1.0 and is found at index 1.
  ASSERT_EQ(curves.parametricParamGetNthControlPoint(lut, 1, 0.0, 1, &key, &at), kOfxStatOK);
  EXPECT_EQ(key, 2.0);

  double unused = 0;
  // Index checks: curve 2 of two, point 3 of three and a negative point index are each a bad
  // index. A NaN position is a bad value.
  EXPECT_EQ(curves.parametricParamGetValue(lut, 2, 0.0, 0.5, &unused), kOfxStatErrBadIndex);
  EXPECT_EQ(curves.parametricParamGetNthControlPoint(lut, 0, 0.0, 3, &key, &at), kOfxStatErrBadIndex);
  EXPECT_EQ(curves.parametricParamDeleteControlPoint(lut, 0, -1), kOfxStatErrBadIndex);
  EXPECT_EQ(curves.parametricParamAddControlPoint(lut, 0, 0.0, NAN, 0.0, false), kOfxStatErrValue);
  ASSERT_EQ(ps.paramDefine(set.handle(), kOfxParamTypeDouble, "plain", nullptr), kOfxStatOK);
  OfxParamHandle plain = nullptr;
  ps.paramGetHandle(set.handle(), "plain", &plain, nullptr);
  // A non-parametric double and a null handle are both refused as bad handles.
  EXPECT_EQ(curves.parametricParamGetValue(plain, 0, 0.0, 0.5, &unused), kOfxStatErrBadHandle);
  EXPECT_EQ(curves.parametricParamGetValue(nullptr, 0, 0.0, 0.5, &unused), kOfxStatErrBadHandle);
}

// A single-view host: one view, named; only the colour plane, as clipGetImage.
TEST(ImagePlaneSuite, OneViewAndTheColourPlane) {
  const auto& planes = fetch<FnOfxImageEffectPlaneSuiteV2>(kFnOfxImageEffectPlaneSuite, 2);
  Effect effect(true);
  int views = 0;
  ASSERT_EQ(planes.getViewCount(effect.handle(), &views), kOfxStatOK);
  EXPECT_EQ(views, 1);
  char* name = nullptr;
  ASSERT_EQ(planes.getViewName(effect.handle(), 0, &name), kOfxStatOK);
  // The only view is index 0, named "Main"; index 1 is out of range.
  EXPECT_STREQ(name, "Main");
  EXPECT_EQ(planes.getViewName(effect.handle(), 1, &name), kOfxStatErrBadIndex);
  EXPECT_EQ(planes.getViewCount(nullptr, &views), kOfxStatErrBadHandle);

  Clip clip;
  clip.owner = &effect;
  OfxPropertySetHandle image = nullptr;
  OfxRectD rod{};
  // Any plane other than the colour plane, and any view other than 0, fails, and the image handle
  // stays null.
  EXPECT_EQ(planes.clipGetImagePlane(clip.handle(), 0.0, 0, "uk.co.thefoundry.OfxImagePlaneForwardMotionVector",
                                     nullptr, &image),
            kOfxStatFailed);
  EXPECT_EQ(planes.clipGetImagePlane(clip.handle(), 0.0, 1, kFnOfxImagePlaneColour, nullptr, &image), kOfxStatFailed);
  EXPECT_EQ(image, nullptr);
  // The region-of-definition call checks the view index too and reports view 1 as a bad index.
  EXPECT_EQ(planes.clipGetRegionOfDefinition(clip.handle(), 0.0, 1, &rod), kOfxStatErrBadIndex);
}

}  // namespace

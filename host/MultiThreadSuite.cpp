// Multi-thread suite over a process-wide thread pool. A call made from a
// worker thread runs its jobs one after another on that thread, since the
// pool's workers are all busy with the outer call.
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "HostState.h"
#include "ThreadPool.h"
#include "api/ofx_multithread.h"

namespace emulsa::host {
namespace {

std::mutex g_poolMutex;
unsigned g_threadCount = 0;  // 0: not chosen yet, use the hardware
std::unique_ptr<ThreadPool> g_pool;

// hardware_concurrency gives 0 when it cannot tell, and one thread is used then.
unsigned defaultThreadCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Builds the pool on first use and replaces it whenever the wanted count differs from its size.
// For example, after setHostThreadCount(4) with an 8-worker pool, the next call makes a 4-worker
// pool.
ThreadPool& pool() {
  std::lock_guard lock(g_poolMutex);
  const unsigned wanted = g_threadCount == 0 ? defaultThreadCount() : g_threadCount;
  if (!g_pool || g_pool->size() != wanted) g_pool = std::make_unique<ThreadPool>(wanted);
  return *g_pool;
}

// A count of 0 takes the host's count. On a worker, or with one thread, every index from 0 to
// nThreads - 1 runs in order on the calling thread.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned nThreads, void* arg) {
  if (!func) return kOfxStatErrValue;
  if (nThreads == 0) nThreads = hostThreadCount();
  if (ThreadPool::onWorker() || nThreads == 1) {
    for (unsigned i = 0; i < nThreads; ++i) func(i, nThreads, arg);
    return kOfxStatOK;
  }
  pool().run(nThreads, [&](unsigned i) { func(i, nThreads, arg); });
  return kOfxStatOK;
}

}  // namespace

void clearOnHostThreads(float* data, size_t count) {
  // Parts of a few megabytes at least: below that the hand-over costs more
  // than it saves.
  constexpr size_t kLeast = size_t(1) << 20;
  const unsigned threads = hostThreadCount();
  if (ThreadPool::onWorker() || threads == 1 || count < 2 * kLeast) {
    std::fill_n(data, count, 0.0f);
    return;
  }
  // For example, 3,000,000 floats on 8 threads is more than 2 * 2^20, so parts = min(8, 2) = 2 and
  // each = 1,500,000. Every part then holds at least 2^20 floats, which is 4 MiB.
  const size_t parts = std::min<size_t>(threads, count / kLeast);
  const size_t each = (count + parts - 1) / parts;
  pool().run(unsigned(parts), [&](unsigned i) {
    const size_t first = size_t(i) * each;
    // The bound check keeps a part whose start would fall past the end from writing anything.
    if (first < count) std::fill_n(data + first, std::min(each, count - first), 0.0f);
  });
}

namespace {

// Reports the host's thread count, which setHostThreadCount may set apart from the hardware's.
OfxStatus numCPUs(unsigned* n) {
  if (!n) return kOfxStatErrValue;
  *n = hostThreadCount();
  return kOfxStatOK;
}

// Threads outside the pool report 0.
OfxStatus threadIndex(unsigned* index) {
  if (!index) return kOfxStatErrValue;
  *index = ThreadPool::onWorker() ? ThreadPool::currentIndex() : 0;
  return kOfxStatOK;
}

int isSpawnedThread() { return ThreadPool::onWorker() ? 1 : 0; }

// The creating thread holds the recursive mutex lockCount times and must unlock it as many times.
// A count of 0 or less leaves it unlocked.
OfxStatus mutexCreate(OfxMutexHandle* mutex, int lockCount) {
  if (!mutex) return kOfxStatErrValue;
  auto* m = new std::recursive_mutex;
  for (int i = 0; i < lockCount; ++i) m->lock();
  *mutex = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}

std::recursive_mutex* asMutex(OfxMutexHandle h) { return reinterpret_cast<std::recursive_mutex*>(h); }

OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
  if (!mutex) return kOfxStatErrBadHandle;
  delete asMutex(mutex);
  return kOfxStatOK;
}

OfxStatus mutexLock(const OfxMutexHandle mutex) {
  if (!mutex) return kOfxStatErrBadHandle;
  asMutex(mutex)->lock();
  return kOfxStatOK;
}

OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
  if (!mutex) return kOfxStatErrBadHandle;
  asMutex(mutex)->unlock();
  return kOfxStatOK;
}

// Because the mutex is recursive, the owner's try_lock succeeds again, while another thread gets
// kOfxStatFailed.
OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
  if (!mutex) return kOfxStatErrBadHandle;
  return asMutex(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}

const OfxMultiThreadSuiteV1 kSuite = {multiThread, numCPUs,      threadIndex,  isSpawnedThread, mutexCreate,
                                      mutexDestroy, mutexLock,   mutexUnLock,  mutexTryLock};

}  // namespace

// A count of 0 goes back to the hardware count, and pool() rebuilds the pool at its next call.
void setHostThreadCount(unsigned count) {
  std::lock_guard lock(g_poolMutex);
  g_threadCount = count;
}

unsigned hostThreadCount() {
  std::lock_guard lock(g_poolMutex);
  return g_threadCount == 0 ? defaultThreadCount() : g_threadCount;
}

const void* multiThreadSuiteV1() { return &kSuite; }

}  // namespace emulsa::host

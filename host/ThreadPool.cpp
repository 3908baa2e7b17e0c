/*
 * Runs batches of indexed jobs on a fixed set of threads that share one mutex_. Workers sleep on
 * wake_, take the next index from next_ under the lock, run the job with the lock released, and
 * signal done_ when finished_ reaches count_. run publishes the batch and blocks until it
 * completes, and batchMutex_ keeps a second caller from replacing job_ while a batch is still
 * running.
 */
#include "ThreadPool.h"

namespace emulsa::host {
namespace {
thread_local bool t_onWorker = false;
thread_local unsigned t_index = 0;
}  // namespace

ThreadPool::ThreadPool(unsigned workers) {
  // A pool of zero threads would never finish a batch, so at least one worker is started.
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

bool ThreadPool::onWorker() { return t_onWorker; }
unsigned ThreadPool::currentIndex() { return t_index; }

void ThreadPool::run(unsigned count, const std::function<void(unsigned)>& job) {
  if (count == 0) return;
  std::lock_guard batch(batchMutex_);
  std::unique_lock lock(mutex_);
  job_ = &job;
  next_ = 0;
  count_ = count;
  finished_ = 0;
  wake_.notify_all();
  done_.wait(lock, [this] { return finished_ == count_; });
  // Clearing job_ keeps idle workers' wake predicate false until the next batch is published.
  job_ = nullptr;
  count_ = 0;
}

void ThreadPool::workerLoop() {
  t_onWorker = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (job_ && next_ < count_); });
    // stopping_ is checked before any remaining index, so workers leave without taking new jobs
    // once destruction begins.
    if (stopping_) return;
    const unsigned index = next_++;
    const auto* job = job_;
    lock.unlock();
    t_index = index;
    (*job)(index);
    lock.lock();
    if (++finished_ == count_) done_.notify_all();
  }
}

}  // namespace emulsa::host

// A fixed set of worker threads that runs batches of indexed jobs. The
// multi-thread suite hands each of its calls to it as one batch.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace emulsa::host {

class ThreadPool {
 public:
  explicit ThreadPool(unsigned workers);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers_.size()); }
  // Runs job(0) .. job(count - 1) on the workers and waits for all of them.
  // Batches from different callers run one after another.
  void run(unsigned count, const std::function<void(unsigned)>& job);

  // True on a worker thread of any pool; index is the job's index.
  static bool onWorker();
  static unsigned currentIndex();

 private:
  void workerLoop();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::mutex batchMutex_;  // one batch at a time
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned next_ = 0;
  unsigned count_ = 0;
  unsigned finished_ = 0;
  bool stopping_ = false;
};

}  // namespace emulsa::host

/*
 * Runs handed-over jobs on one worker thread that sleeps on changed_ until start sets running_ or
 * the destructor sets stopping_. Every shared field changes under mutex_. The worker drops the
 * lock while a job runs, and a job's exception stays in failure_ until wait collects it.
 */
#include "BackgroundTask.h"

#include <utility>

namespace emulsa::host {

BackgroundTask::BackgroundTask() : thread_([this] { loop(); }) {}

BackgroundTask::~BackgroundTask() {
  {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundTask::waitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !running_; });
}

void BackgroundTask::start(std::function<void()> job) {
  {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    failure_ = nullptr;
    job_ = std::move(job);
    running_ = true;
  }
  changed_.notify_all();
}

void BackgroundTask::wait() {
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void BackgroundTask::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return running_ || stopping_; });
    // Waking without a job means stopping_ is set; the destructor sets it only once idle, so no
    // job is abandoned.
    if (!running_) return;
    std::function<void()> job = std::move(job_);
    lock.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    job = nullptr;  // what the job captured goes before the caller hears it is done
    lock.lock();
    failure_ = failure;
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace emulsa::host

// One thread beside the caller that runs one job at a time: the
// command-line host decodes the next frame on one and encodes the previous
// one on another while the plug-in renders the current frame.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace emulsa::host {

class BackgroundTask {
 public:
  BackgroundTask();
  // Waits for the job in hand (its failure is dropped), then ends the thread.
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Starts job on the thread; waits first for the one before (whose failure,
  // not yet collected by wait(), is dropped).
  void start(std::function<void()> job);
  // Waits until the job in hand has finished and rethrows what it threw.
  // Returns at once when there is none.
  void wait();

 private:
  void loop();
  void waitIdle(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool running_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started when everything above exists
};

}  // namespace emulsa::host

// Process-wide state behind the host's C suites (the suite functions carry
// no context pointer): messages, allocation counters and the thread pool
// size.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "api/ofx_core.h"

namespace emulsa::host {

struct HostMessage {
  std::string type;
  std::string id;
  std::string text;
};

class HostState {
 public:
  static HostState& get();

  void addMessage(HostMessage message);
  std::vector<HostMessage> messages() const;
  void clearMessages();
  // When false, messages are only kept, not printed to stderr.
  std::atomic<bool> printMessages{true};
  // Plug-ins' log messages (kOfxMessageLog) are printed only when asked for.
  std::atomic<bool> printLogMessages{false};

  // Notes a suite a plug-in asked for and did not get: one log line per
  // suite and version, printed with the plug-ins' log messages (--verbose).
  void noteMissingSuite(const std::string& name, int version);

  std::atomic<long> memoryBlocksOut{0};       // memory suite allocations not freed
  std::atomic<long> imageMemoryBlocksOut{0};  // image memory allocations not freed

 private:
  mutable std::mutex mutex_;
  std::vector<HostMessage> messages_;
  std::vector<std::string> missingSuites_;
};

// Suites other than the property suite.
const void* imageEffectSuiteV1();
const void* parameterSuiteV1();
const void* memorySuiteV1();
const void* multiThreadSuiteV1();
const void* messageSuiteV1();
const void* messageSuiteV2();
const void* parametricParameterSuiteV1();
const void* imagePlaneSuiteV1();
const void* imagePlaneSuiteV2();

// Threads used by the multi-thread suite (at least 1).
void setHostThreadCount(unsigned count);
unsigned hostThreadCount();
// Sets count floats to zero, split over the host's threads (the caller's
// thread alone when it is one of them).
void clearOnHostThreads(float* data, size_t count);

// The OfxHost handed to every plug-in, and its property set.
OfxHost* ofxHost();
// Whether the host announces CUDA rendering on streams to plug-ins loaded
// from now on (off unless the host drives a CUDA device).
void announceCudaRender(bool on);

// Name of a status code ("kOfxStatErrValue"), or the number as text.
std::string statusName(OfxStatus status);

}  // namespace emulsa::host

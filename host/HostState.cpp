/*
 * Keeps the host's messages and the suites plug-ins failed to obtain in one process-wide instance
 * guarded by one mutex. Each message is printed as it arrives, filtered by two atomic flags, and
 * is kept regardless of the flags until clearMessages.
 */
#include "HostState.h"

#include <cstdio>

#include "api/ofx_api.h"
#include "api/ofx_status_names.h"
#include "LibraryMessages.h"

namespace emulsa::host {

HostState& HostState::get() {
  static HostState state;
  return state;
}

void HostState::addMessage(HostMessage message) {
  // Printing happens outside the lock, so lines from different threads may print in a different
  // order than they are stored.
  if (printMessages && (printLogMessages || message.type != kOfxMessageLog))
    std::fprintf(hostMessages(), "emulsa: %s: %s\n", message.type.c_str(), message.text.c_str());
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
}

std::vector<HostMessage> HostState::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void HostState::clearMessages() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

void HostState::noteMissingSuite(const std::string& name, int version) {
  const std::string suite = name + " version " + std::to_string(version);
  {
    std::lock_guard lock(mutex_);
    for (const auto& known : missingSuites_)
      if (known == suite) return;
    missingSuites_.push_back(suite);
  }
  // Called after the lock's scope ends, because addMessage takes the same non-recursive mutex.
  addMessage({kOfxMessageLog, "", "this host does not provide the suite " + suite + " that the plug-in asked for"});
}

std::string statusName(OfxStatus status) {
  const char* name = ofxStatusName(status);
  return name ? name : "status " + std::to_string(status);
}

}  // namespace emulsa::host

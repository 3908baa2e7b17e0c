// Message suites V1 and V2: messages go to stderr and are kept for tests.
#include <cstdarg>
#include <cstdio>

#include "HostState.h"
#include "api/ofx_message.h"

namespace emulsa::host {
namespace {

// Sizes the text first with vsnprintf on a copy of args, because a va_list can be walked only
// once. It then formats into n + 1 chars to leave room for the terminator and trims back to n. A
// null format, an empty result or a formatting error gives an empty string.
std::string format(const char* fmt, va_list args) {
  if (!fmt) return {};
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

// A null type is rejected, while a null id is recorded as an empty string.
OfxStatus post(const char* type, const char* id, const char* fmt, va_list args) {
  if (!type) return kOfxStatErrValue;
  HostState::get().addMessage({type, id ? id : "", format(fmt, args)});
  // Nobody answers questions on the command line: the default reply is yes.
  return std::string(type) == kOfxMessageQuestion ? kOfxStatReplyYes : kOfxStatOK;
}

OfxStatus message(void*, const char* type, const char* id, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const OfxStatus st = post(type, id, fmt, args);
  va_end(args);
  return st;
}

// Turns the yes reply that post gives a question into plain OK, so a persistent message never
// answers yes.
OfxStatus setPersistentMessage(void*, const char* type, const char* id, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const OfxStatus st = post(type, id, fmt, args);
  va_end(args);
  return st == kOfxStatReplyYes ? kOfxStatOK : st;
}

// Does nothing, so messages already recorded stay where they are.
OfxStatus clearPersistentMessage(void*) { return kOfxStatOK; }

const OfxMessageSuiteV1 kSuiteV1 = {message};
const OfxMessageSuiteV2 kSuiteV2 = {message, setPersistentMessage, clearPersistentMessage};

}  // namespace

const void* messageSuiteV1() { return &kSuiteV1; }
const void* messageSuiteV2() { return &kSuiteV2; }

}  // namespace emulsa::host

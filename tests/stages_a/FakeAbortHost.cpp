/*
 * Installs an OFX host whose only suite is an image-effect suite with just abort filled in, and
 * counts the abort calls. Threshold and count are file-level statics shared by every instance, so
 * each constructor resets them, and the destructor clears the host again.
 */
#include "FakeAbortHost.h"

#include <cstring>

#include "support/ofxsHost.h"

namespace {

int s_abortAfter = 0;
int s_calls = 0;
int s_handleTarget = 0;

// With abortAfter 2, calls 0 and 1 answer 0, and every call from the third on answers 1.
int fakeAbort(OfxImageEffectHandle) { return s_calls++ >= s_abortAfter ? 1 : 0; }

OfxImageEffectSuiteV1 makeSuite() {
  OfxImageEffectSuiteV1 suite;
  std::memset(&suite, 0, sizeof suite);
  suite.abort = &fakeAbort;
  return suite;
}
const OfxImageEffectSuiteV1 s_suite = makeSuite();

// Any other suite name or version gets nullptr.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
  return std::strcmp(name, kOfxImageEffectSuite) == 0 && version == 1 ? &s_suite : nullptr;
}

OfxHost s_host{nullptr, &fetchSuite};

}  // namespace

FakeAbortHost::FakeAbortHost(int abortAfter) {
  s_abortAfter = abortAfter;
  s_calls = 0;
  OFX::Private::setHost(&s_host);
}

FakeAbortHost::~FakeAbortHost() { OFX::Private::setHost(nullptr); }

OfxImageEffectHandle FakeAbortHost::handle() { return reinterpret_cast<OfxImageEffectHandle>(&s_handleTarget); }

int FakeAbortHost::calls() const { return s_calls; }

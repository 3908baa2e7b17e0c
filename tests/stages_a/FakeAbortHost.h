// A host that offers only the image-effect suite's abort function, answering
// "abort" once it has been asked a given number of times.
#pragma once

#include "support/ofxsImageEffect.h"

class FakeAbortHost {
 public:
  // Installs the host; abort() reports true from call number `abortAfter`
  // on (0: from the first call).
  explicit FakeAbortHost(int abortAfter);
  ~FakeAbortHost();  // uninstalls it
  FakeAbortHost(const FakeAbortHost&) = delete;
  FakeAbortHost& operator=(const FakeAbortHost&) = delete;

  // An effect handle the fake accepts; create effects before installing the
  // host (the effect constructor would query suites the fake lacks).
  static OfxImageEffectHandle handle();
  int calls() const;
};

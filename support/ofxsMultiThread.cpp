// Spreading a processor over the host's threads.
#include <exception>
#include <mutex>

#include "support/ofxsCore.h"

namespace OFX::MultiThread {

namespace {
// What the trampoline needs: the processor, and the first exception a
// worker threw (it must not unwind into the host's thread code).
struct RunContext {
  // Not owned; multiThread's caller keeps the processor alive for the whole run.
  Processor* processor;
  std::mutex mutex;
  std::exception_ptr firstError;
};

// Host callback that runs one thread's share of the work. Exceptions are caught here so none
// crosses into the host's thread code. Several workers may fail at once, so the mutex ensures only
// the first error is kept.
void runOnHostThread(unsigned int threadIndex, unsigned int threadMax, void* arg) {
  auto* context = static_cast<RunContext*>(arg);
  try {
    context->processor->multiThreadFunction(threadIndex, threadMax);
  } catch (...) {
    std::lock_guard<std::mutex> lock(context->mutex);
    if (!context->firstError) context->firstError = std::current_exception();
  }
}
}  // namespace

// nCPUs of 0 means one thread per host CPU. Without the suite, or with a single thread, the work
// runs inline as thread 0 of 1. A worker's exception is rethrown before the host status is
// checked, so the processor's own error wins.
void Processor::multiThread(unsigned int nCPUs) {
  if (nCPUs == 0) nCPUs = getNumCPUs();
  const OfxMultiThreadSuiteV1* suite = hostSuites().multiThread;
  if (!suite || !suite->multiThread || nCPUs <= 1) {
    multiThreadFunction(0, 1);
    return;
  }
  RunContext context{this, {}, nullptr};
  const OfxStatus status = suite->multiThread(&runOnHostThread, nCPUs, &context);
  if (context.firstError) std::rethrow_exception(context.firstError);
  if (status != kOfxStatOK) throw Exception::Suite(status);
}

// Returns 1 when the suite is absent, the call fails or it reports 0, so callers can always divide
// by the result.
unsigned int getNumCPUs() {
  const OfxMultiThreadSuiteV1* suite = hostSuites().multiThread;
  unsigned int n = 0;
  if (!suite || !suite->multiThreadNumCPUs || suite->multiThreadNumCPUs(&n) != kOfxStatOK) return 1;
  return n > 0 ? n : 1;
}

// Returns 0 when the host cannot tell.
unsigned int getThreadIndex() {
  const OfxMultiThreadSuiteV1* suite = hostSuites().multiThread;
  unsigned int index = 0;
  if (!suite || !suite->multiThreadIndex || suite->multiThreadIndex(&index) != kOfxStatOK) return 0;
  return index;
}

bool isSpawnedThread() {
  const OfxMultiThreadSuiteV1* suite = hostSuites().multiThread;
  return suite && suite->multiThreadIsSpawnedThread && suite->multiThreadIsSpawnedThread() != 0;
}

}  // namespace OFX::MultiThread

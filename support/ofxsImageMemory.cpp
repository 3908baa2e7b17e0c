// Image memory from the host's image effect suite, or from the heap when the
// layer runs without a host (unit tests, tools).
#include <new>

#include "support/ofxsCore.h"
#include "support/ofxsImageEffect.h"

namespace OFX {

namespace {
[[noreturn]] void throwForStatus(OfxStatus status) {
  if (status == kOfxStatErrMemory) throw std::bad_alloc();
  throw Exception::Suite(status);
}
}  // namespace

// Without a host allocator the block comes zero-filled from the heap. A request of 0 bytes still
// gets 1 byte, so heap_ is non-null, and lock() relies on that to tell heap memory from host
// memory.
ImageMemory::ImageMemory(size_t nBytes, ImageEffect* effect) {
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  if (!suite || !suite->imageMemoryAlloc) {
    heap_ = new unsigned char[nBytes > 0 ? nBytes : 1]();
    return;
  }
  OfxImageEffectHandle owner = effect ? effect->getHandle() : nullptr;
  const OfxStatus status = suite->imageMemoryAlloc(owner, nBytes, &handle_);
  // A host that reports OK but returns no handle is treated as out of memory.
  if (status != kOfxStatOK || !handle_) {
    handle_ = nullptr;
    throwForStatus(status == kOfxStatOK ? kOfxStatErrMemory : status);
  }
}

// The constructor sets only one of heap_ and handle_, and delete[] on null does nothing, so both
// releases can run unconditionally.
ImageMemory::~ImageMemory() {
  delete[] heap_;
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  if (handle_ && suite && suite->imageMemoryFree) suite->imageMemoryFree(handle_);
}

// Heap memory needs no locking and is returned directly. For host memory, a missing handle or lock
// function throws a bad-handle Suite error, and a successful lock that yields no pointer throws
// std::bad_alloc.
void* ImageMemory::lock() {
  if (heap_) return heap_;
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  if (!handle_ || !suite || !suite->imageMemoryLock) throw Exception::Suite(kOfxStatErrBadHandle);
  void* data = nullptr;
  const OfxStatus status = suite->imageMemoryLock(handle_, &data);
  if (status != kOfxStatOK) throwForStatus(status);
  if (!data) throw std::bad_alloc();
  return data;
}

// Heap memory has nothing to unlock.
void ImageMemory::unlock() {
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  if (handle_ && suite && suite->imageMemoryUnlock) suite->imageMemoryUnlock(handle_);
}

}  // namespace OFX

// The memory suite and the image-memory part of the image effect suite.
// Both count what is outstanding so that tests can find leaks.
#include <cstdlib>
#include <mutex>
#include <set>

#include "HostState.h"
#include "api/ofx_api.h"

namespace emulsa::host {
namespace {

// The registries are never destroyed: a plug-in may still free memory
// while the process exits, after ordinary statics are gone.
std::mutex g_memoryMutex;
std::set<void*>& g_memoryBlocks = *new std::set<void*>;

OfxStatus memoryAlloc(void*, size_t nBytes, void** out) {
  if (!out) return kOfxStatErrValue;
  *out = nullptr;
  void* block = std::malloc(nBytes == 0 ? 1 : nBytes);
  if (!block) return kOfxStatErrMemory;
  {
    std::lock_guard lock(g_memoryMutex);
    g_memoryBlocks.insert(block);
  }
  ++HostState::get().memoryBlocksOut;
  *out = block;
  return kOfxStatOK;
}

OfxStatus memoryFree(void* block) {
  {
    std::lock_guard lock(g_memoryMutex);
    if (!g_memoryBlocks.erase(block)) return kOfxStatErrBadHandle;
  }
  std::free(block);
  --HostState::get().memoryBlocksOut;
  return kOfxStatOK;
}

const OfxMemorySuiteV1 kSuite = {memoryAlloc, memoryFree};

}  // namespace

const void* memorySuiteV1() { return &kSuite; }

// Image memory: a block with a lock count; lock hands out the address.
struct ImageMemoryBlock {
  void* data = nullptr;
  int locks = 0;
};

namespace {
std::mutex g_imageMemoryMutex;
std::set<ImageMemoryBlock*>& g_imageBlocks = *new std::set<ImageMemoryBlock*>;

ImageMemoryBlock* findBlock(OfxImageMemoryHandle handle) {
  auto* block = reinterpret_cast<ImageMemoryBlock*>(handle);
  return g_imageBlocks.count(block) ? block : nullptr;
}
}  // namespace

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t nBytes, OfxImageMemoryHandle* out) {
  if (!out) return kOfxStatErrValue;
  *out = nullptr;
  // 16-byte alignment is enough for any pixel type and for vector loads.
  const size_t rounded = ((nBytes == 0 ? 1 : nBytes) + 15) / 16 * 16;
  void* data = std::aligned_alloc(16, rounded);
  if (!data) return kOfxStatErrMemory;
  auto* block = new ImageMemoryBlock{data, 0};
  {
    std::lock_guard lock(g_imageMemoryMutex);
    g_imageBlocks.insert(block);
  }
  ++HostState::get().imageMemoryBlocksOut;
  *out = reinterpret_cast<OfxImageMemoryHandle>(block);
  return kOfxStatOK;
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle handle) {
  ImageMemoryBlock* block = nullptr;
  {
    std::lock_guard lock(g_imageMemoryMutex);
    block = findBlock(handle);
    if (!block) return kOfxStatErrBadHandle;
    g_imageBlocks.erase(block);
  }
  std::free(block->data);
  delete block;
  --HostState::get().imageMemoryBlocksOut;
  return kOfxStatOK;
}

OfxStatus imageMemoryLock(OfxImageMemoryHandle handle, void** out) {
  std::lock_guard lock(g_imageMemoryMutex);
  ImageMemoryBlock* block = findBlock(handle);
  if (!block) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  ++block->locks;
  *out = block->data;
  return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle handle) {
  std::lock_guard lock(g_imageMemoryMutex);
  ImageMemoryBlock* block = findBlock(handle);
  if (!block) return kOfxStatErrBadHandle;
  if (block->locks > 0) --block->locks;
  return kOfxStatOK;
}

}  // namespace emulsa::host

// The memory suite and the image-memory part of the image effect suite.
// Both count what is outstanding so that tests can find leaks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "HostState.h"
#include "SuiteParts.h"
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
  size_t bytes = 0;
};

namespace {
std::mutex g_imageMemoryMutex;
std::set<ImageMemoryBlock*>& g_imageBlocks = *new std::set<ImageMemoryBlock*>;

ImageMemoryBlock* findBlock(OfxImageMemoryHandle handle) {
  auto* block = reinterpret_cast<ImageMemoryBlock*>(handle);
  return g_imageBlocks.count(block) ? block : nullptr;
}

// Freed image memory is kept for the next request of the same size, as
// production hosts do: a plug-in asks for the same working buffers every
// frame, and memory fresh from the system costs a page fault per page. The
// pool never holds more than the most image memory that was ever out at
// once, so it never adds to the peak.
std::multimap<size_t, void*>& g_pool = *new std::multimap<size_t, void*>;
size_t g_pooledBytes = 0;
size_t g_bytesOut = 0;
size_t g_mostBytesOut = 0;

// Blocks start on a 64-byte boundary: a cache line, and the widest vector.
constexpr size_t kImageAlignment = 64;

void* takeFromPool(size_t bytes) {
  std::lock_guard lock(g_imageMemoryMutex);
  const auto found = g_pool.find(bytes);
  if (found == g_pool.end()) return nullptr;
  void* data = found->second;
  g_pool.erase(found);
  g_pooledBytes -= bytes;
  return data;
}

}  // namespace

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t nBytes, OfxImageMemoryHandle* out) {
  if (!out) return kOfxStatErrValue;
  *out = nullptr;
  if (nBytes > SIZE_MAX - kImageAlignment) return kOfxStatErrMemory;
  const size_t rounded = ((nBytes == 0 ? 1 : nBytes) + kImageAlignment - 1) / kImageAlignment * kImageAlignment;
  void* data = takeFromPool(rounded);
  if (!data) data = std::aligned_alloc(kImageAlignment, rounded);
  if (!data) {
    releaseImageMemoryPool();  // the pooled blocks may be what stands in the way
    data = std::aligned_alloc(kImageAlignment, rounded);
  }
  if (!data) return kOfxStatErrMemory;
  auto* block = new ImageMemoryBlock{data, 0, rounded};
  {
    std::lock_guard lock(g_imageMemoryMutex);
    g_imageBlocks.insert(block);
    g_bytesOut += rounded;
    g_mostBytesOut = std::max(g_mostBytesOut, g_bytesOut);
  }
  ++HostState::get().imageMemoryBlocksOut;
  *out = reinterpret_cast<OfxImageMemoryHandle>(block);
  return kOfxStatOK;
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle handle) {
  ImageMemoryBlock* block = nullptr;
  void* release = nullptr;
  {
    std::lock_guard lock(g_imageMemoryMutex);
    block = findBlock(handle);
    if (!block) return kOfxStatErrBadHandle;
    g_imageBlocks.erase(block);
    g_bytesOut -= block->bytes;
    if (g_pooledBytes + g_bytesOut + block->bytes <= g_mostBytesOut) {
      g_pool.emplace(block->bytes, block->data);
      g_pooledBytes += block->bytes;
    } else {
      release = block->data;
    }
  }
  std::free(release);
  delete block;
  --HostState::get().imageMemoryBlocksOut;
  return kOfxStatOK;
}

void releaseImageMemoryPool() {
  std::multimap<size_t, void*> blocks;
  {
    std::lock_guard lock(g_imageMemoryMutex);
    blocks.swap(g_pool);
    g_pooledBytes = 0;
  }
  for (const auto& [bytes, data] : blocks) std::free(data);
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

/*
 * Gives the support layer a host whose image-effect suite has only four filled entries: allocate,
 * free, lock and unlock of heap blocks. Each call appends a line to a call log. install stores the
 * failure settings, clears the log and the allocation and lock counters, and registers the host.
 * fetchSuite hands out the suite only for the image-effect suite at version 1. failAllocAt and
 * failLockAt pick calls by those counters.
 */
#include "FakeImageMemoryHost.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "support/api/ofx_image_effect.h"
#include "support/ofxsHost.h"

namespace fakehost {
namespace {

struct Block {
  int id;
  std::vector<unsigned char> bytes;
};

Settings g_settings;
std::vector<std::string> g_calls;
int g_allocs = 0, g_locks = 0, g_live = 0;

// A handle is the Block pointer created by memAlloc, cast back.
Block* block(OfxImageMemoryHandle h) { return reinterpret_cast<Block*>(h); }

OfxStatus memAlloc(OfxImageEffectHandle owner, size_t nBytes, OfxImageMemoryHandle* out) {
  const int id = g_allocs++;
  g_calls.push_back("alloc " + std::to_string(nBytes) + " " + std::to_string(reinterpret_cast<uintptr_t>(owner)));
  // A refused allocation is still logged and still uses up its index, but it creates no block and
  // leaves out unset.
  if (id == g_settings.failAllocAt) return g_settings.allocFailure;
  *out = reinterpret_cast<OfxImageMemoryHandle>(new Block{id, std::vector<unsigned char>(nBytes)});
  ++g_live;
  return kOfxStatOK;
}
OfxStatus memFree(OfxImageMemoryHandle h) {
  g_calls.push_back("free " + std::to_string(block(h)->id));
  delete block(h);
  --g_live;
  return kOfxStatOK;
}
OfxStatus memLock(OfxImageMemoryHandle h, void** ptr) {
  const int n = g_locks++;
  g_calls.push_back("lock " + std::to_string(block(h)->id));
  if (n == g_settings.failLockAt) return g_settings.lockFailure;
  *ptr = block(h)->bytes.data();
  return kOfxStatOK;
}
OfxStatus memUnlock(OfxImageMemoryHandle h) {
  g_calls.push_back("unlock " + std::to_string(block(h)->id));
  return kOfxStatOK;
}

OfxImageEffectSuiteV1 makeSuite() {
  OfxImageEffectSuiteV1 suite;
  // The suite is zeroed so that every entry other than the four set below is null.
  std::memset(&suite, 0, sizeof suite);
  suite.imageMemoryAlloc = memAlloc;
  suite.imageMemoryFree = memFree;
  suite.imageMemoryLock = memLock;
  suite.imageMemoryUnlock = memUnlock;
  return suite;
}
const OfxImageEffectSuiteV1 g_suite = makeSuite();

const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
  return std::strcmp(name, kOfxImageEffectSuite) == 0 && version == 1 ? &g_suite : nullptr;
}
OfxHost g_host = {nullptr, fetchSuite};

}  // namespace

void install(const Settings& settings) {
  g_settings = settings;
  g_calls.clear();
  g_allocs = g_locks = 0;
  OFX::Private::setHost(&g_host);
}
void uninstall() { OFX::Private::setHost(nullptr); }
const std::vector<std::string>& calls() { return g_calls; }
int liveBlocks() { return g_live; }

}  // namespace fakehost

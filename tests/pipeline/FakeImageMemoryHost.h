// A host that provides only the image-memory functions, recording every
// call so tests can check ownership and ordering.
#pragma once

#include <string>
#include <vector>

#include "support/ofxsCore.h"

namespace fakehost {

struct Settings {
  int failAllocAt = -1;                  // index of the allocation that fails (-1: none)
  OfxStatus allocFailure = kOfxStatErrMemory;
  int failLockAt = -1;                   // index of the lock that fails (-1: none)
  OfxStatus lockFailure = kOfxStatFailed;
};

// Installs the fake host with fresh settings and an empty log.
void install(const Settings& settings = {});
// Removes it again: the support layer falls back to heap memory.
void uninstall();
// "alloc <bytes> <owner handle>", "lock <block>", "unlock <block>", "free <block>"; blocks numbered from 0.
const std::vector<std::string>& calls();
// Blocks allocated and not yet freed.
int liveBlocks();

}  // namespace fakehost

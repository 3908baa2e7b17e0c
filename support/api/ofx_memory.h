/* OpenFX memory suite. */
#ifndef EMULSA_OFX_MEMORY_H
#define EMULSA_OFX_MEMORY_H

#include "ofx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxMemorySuite "OfxMemorySuite"

/* Plugins obtain this table from the host by name and version; memoryFree takes back a pointer
   that memoryAlloc wrote through allocatedData. */
typedef struct OfxMemorySuiteV1 {
  OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

#ifdef __cplusplus
}
#endif
#endif

// Pieces of the image effect suite that live in other files.
#pragma once

#include <string>

#include "api/ofx_api.h"

namespace emulsa::host {

OfxStatus imageMemoryAlloc(OfxImageEffectHandle instance, size_t nBytes, OfxImageMemoryHandle* out);
OfxStatus imageMemoryFree(OfxImageMemoryHandle handle);
OfxStatus imageMemoryLock(OfxImageMemoryHandle handle, void** out);
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle handle);
// Returns the image memory kept for reuse to the system.
void releaseImageMemoryPool();

class Effect;
struct Clip;
// Sets the depth, components and premultiplication a clip's images have.
void setClipFormat(Clip& clip, const std::string& depth, const std::string& components);
// Frees the images of an instance that the plug-in never released; returns
// how many there were.
int releaseImagesOf(Effect* owner);

// The image effect suite's clipGetImage and clipGetRegionOfDefinition, which
// the image plane suite shares.
OfxStatus clipImage(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region, OfxPropertySetHandle* out);
OfxStatus clipRegionOfDefinition(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);

// Bytes of one component of a pixel depth, 0 for an unknown depth.
int bytesPerComponent(const std::string& depth);
// Components of a pixel of this kind, 0 for an unknown kind.
int componentCount(const std::string& components);

}  // namespace emulsa::host

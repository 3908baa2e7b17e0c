// What a GPU render needs before its first stage: images the kernels can
// address, and the planar buffers on the host's CUDA stream.
#pragma once

#include <cstdint>

#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

// GPU kernels address an image as packed rows of the render window's width
// from its first pixel, and every planar buffer has the source's size. True
// when both images are exactly the render window with packed float RGBA rows.
bool gpuImagesAreServed(const OFX::Image& src, const OFX::Image& dst, const OfxRectI& renderWindow);

// Fills the collection with four width x height buffers on `stream`, in the
// order srcPlanes, workB, workA, scratch. Throws the suite status
// kOfxStatErrMemory when the device cannot provide a plane (the buffers
// already made are released with the collection), kOfxStatErrUnsupported when
// the frame exceeds the device's launch limits or the CUDA back-end is not
// built in.
void allocateCudaPlanes(PlanarPixelCollection& planes, void* stream, uint32_t width, uint32_t height);

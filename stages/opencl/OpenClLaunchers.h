// The OpenCL launchers of the stages. Each enqueues its kernels on the
// host's command queue and returns without waiting; the queue's order takes
// the pipeline from stage to stage. A launcher that could not allocate a
// table, find a kernel or enqueue a launch says so in its result, so that the
// stage can fail the render instead of reporting work that never ran.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kernel/CSConversion.h"
#include "kernel/KernelSet.h"
#include "kernel/OrvaVec3.h"
#include "device/PlanarPixel.h"
#include "kernel/WeaveGeometry.h"

enum class OpenClLaunch { Ok, OutOfMemory, Failed };

// Logs the stage's failure and throws the matching OpenFX status
// (kOfxStatErrMemory for an allocation, kOfxStatFailed otherwise).
void throwIfOpenClFailed(OpenClLaunch result, const char* stage);

// Samples that are not finite enter as 0 (NaN), `highest` or `lowest`.
OpenClLaunch RunOpenClKernelConvertToPlanar(void* queue, int width, int height, int border, const void* srcImage,
                                            const PlanarPixel& planes, float lowest, float highest);
OpenClLaunch RunOpenClKernelConvertFromPlanarAlpha(void* queue, int width, int height, int border,
                                                   const PlanarPixel& planes, void* dstImage, const void* alphaImage);
OpenClLaunch RunOpenClKernelRGBAGain(void* queue, int width, int height, float mix, const float* gains,
                                     const float* encodeTable, const PlanarPixel& source, PlanarPixel& destination);
OpenClLaunch RunOpenClKernelIMFilter(void* queue, const PlanarPixel& source, PlanarPixel& scratch, PlanarPixel& output,
                                     const KernelSet& kernels, int kernelLength);
OpenClLaunch RunOpenClKernelRGBAFilter(void* queue, const PlanarPixel& source, PlanarPixel& scratch,
                                       PlanarPixel& output, const KernelSet& kernels, int kernelLength, float mix);
OpenClLaunch RunOpenClKernelRGBAFilterSharpen(void* queue, const PlanarPixel& source, PlanarPixel& scratch,
                                              PlanarPixel& output, const KernelSet& kernels, const float* strengths,
                                              int kernelLength, float mix, const float* decodeTable,
                                              const CSConversion* conversion);
OpenClLaunch RunOpenClKernelDrivingNoise(void* queue, const PlanarPixel& source, PlanarPixel& output,
                                         const std::vector<float>& domain, const std::array<std::vector<float>, 3>& slopes,
                                         const std::array<std::vector<float>, 3>& intercepts,
                                         const std::array<float, 3>& meanIntraCorrelation, uint32_t frameIdx);
OpenClLaunch RunOpenClKernelFilterNoise(void* queue, const PlanarPixel& noise, PlanarPixel& scratch,
                                        PlanarPixel& image, const KernelSet& kernels, int kernelLength, float mix);
OpenClLaunch RunOpenClKernel3DLUT(void* queue, int width, int height, float mix, const orva_vec3f* table,
                                  int tableSize, const void* src, void* dst, const CSConversion* outputConversion,
                                  const CSConversion* inputConversion);
OpenClLaunch RunOpenClKernelPixelInterpolate(void* queue, const PlanarPixel& source, PlanarPixel& destination,
                                             const WeaveGeometry& geometry);

// The CUDA launchers, one per stage: each uploads the tables its kernels
// read, launches them on the host's stream, checks every checked launch and
// releases the tables. Plain C++: the stages call them without CUDA headers.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "device/PlanarPixel.h"
#include "support/ofxsCore.h"

// Outcome of a launcher: a table the device could not hold, or a launch that
// failed or a kernel that faulted (both already logged).
enum class CudaStatus { Ok, OutOfMemory, Failed };

// Per-channel filter taps (red, green, blue), each at least as long as the
// length passed with them.
using CudaFilterTaps = std::array<std::vector<float>, 3>;

// A one-dimensional conversion table; a null `lut` means no conversion.
struct CudaConversion {
  const float* lut = nullptr;
  size_t entries = 0;
  bool isLinRange = false;
};

// Packed RGBA image (`width` x `height` float4 from `src`) into three planes;
// samples that are not finite enter as 0 (NaN), `highest` or `lowest`.
CudaStatus RunCudaKernelConvertToPlanar(void* stream, int width, int height, int border, const float* src,
                                        float** planes, float lowest, float highest);
// Three planes into a packed RGBA image, alpha taken from `alpha`.
CudaStatus RunCudaKernelConvertFromPlanarAlpha(void* stream, int width, int height, int border, float** planes,
                                               float* dst, float* alpha);
// Halation sum, blend and linear-to-Densa4 encoding, destination in place.
CudaStatus RunCudaKernelRGBAGain(void* stream, int width, int height, float mix, const float* gains,
                                 const float* encodeTable, const PlanarPixel& source, PlanarPixel& destination);
// Separable filter of `source` into `output` through the transposed `scratch`.
CudaStatus RunCudaKernelIMFilter(void* stream, const PlanarPixel& source, PlanarPixel& scratch, PlanarPixel& output,
                                 const CudaFilterTaps& taps, int kernelLength);
// The separable filter, then Blend by `mix` unless it is exactly 1.
CudaStatus RunCudaKernelRGBAFilter(void* stream, const PlanarPixel& source, PlanarPixel& scratch, PlanarPixel& output,
                                   const CudaFilterTaps& taps, int kernelLength, float mix);
// Input conversion, blur, unsharp mask, blend and decode to linear light.
CudaStatus RunCudaKernelRGBAFilterSharpen(void* stream, const PlanarPixel& source, PlanarPixel& scratch,
                                          PlanarPixel& output, const CudaFilterTaps& taps, const float* strengths,
                                          int kernelLength, float mix, const float* decodeTable,
                                          const CudaConversion& conversion);
// Grain synthesis from the image levels.
CudaStatus RunCudaKernelDrivingNoise(void* stream, const PlanarPixel& source, PlanarPixel& output,
                                     const std::vector<float>& domain, const CudaFilterTaps& slopes,
                                     const CudaFilterTaps& intercepts, const std::array<float, 3>& meanCorrelation,
                                     unsigned int frame);
// Filters the noise in place and adds it to the image by `mix`.
CudaStatus RunCudaKernelFilterNoise(void* stream, PlanarPixel& noise, PlanarPixel& scratch, PlanarPixel& image,
                                    const CudaFilterTaps& taps, int kernelLength, float mix);
// Print look on a packed RGBA image in place; `table` is N^3 float triples.
CudaStatus RunCudaKernel3DLUT(void* stream, int width, int height, float mix, const float* table, int tableSize,
                              const float* src, float* dst, const CudaConversion& outputConversion,
                              const CudaConversion& inputConversion);
// Gate weave: each plane resampled with Lanczos-3.
CudaStatus RunCudaKernelPixelInterpolate(void* stream, const PlanarPixel& source, PlanarPixel& destination,
                                         float intensity, float horizontalAmplitude, float verticalAmplitude,
                                         unsigned long frame);

// Ends the render for a failed launcher: kOfxStatErrMemory when the device
// ran out of memory, kOfxStatFailed when a kernel did not run.
inline void throwOnCudaFailure(CudaStatus status) {
  if (status == CudaStatus::OutOfMemory) OFX::throwSuiteStatusException(kOfxStatErrMemory);
  if (status == CudaStatus::Failed) OFX::throwSuiteStatusException(kOfxStatFailed);
}

// The OpenCL C text of each stage's kernel source, embedded at build time
// from stages/kernels/<Stage>.kernel.h.
#pragma once

extern const char kOpenClSource_ProcessConvertToPlanar[];
extern const char kOpenClSource_ProcessConvertFromPlanarAlpha[];
extern const char kOpenClSource_ProcessRGBAGain[];
extern const char kOpenClSource_ProcessIMFilter[];
extern const char kOpenClSource_ProcessRGBAFilter[];
extern const char kOpenClSource_ProcessRGBAFilterSharpen[];
extern const char kOpenClSource_ProcessDrivingNoise[];
extern const char kOpenClSource_ProcessFilterNoise[];
extern const char kOpenClSource_Process3DLUT[];
extern const char kOpenClSource_ProcessPixelInterpolate[];

// Every kernel of the stages, for the CUDA back-end's table: the sources are
// compiled once into one translation unit and the table names each entry
// point. X(name) is expanded once per kernel.
#pragma once

#include "kernel/kernels/Process3DLUT.kernel.h"
#include "kernel/kernels/ProcessConvertFromPlanarAlpha.kernel.h"
#include "kernel/kernels/ProcessConvertToPlanar.kernel.h"
#include "kernel/kernels/ProcessDrivingNoise.kernel.h"
#include "kernel/kernels/ProcessFilterNoise.kernel.h"
#include "kernel/kernels/ProcessIMFilter.kernel.h"
#include "kernel/kernels/ProcessPixelInterpolate.kernel.h"
#include "kernel/kernels/ProcessRGBAFilter.kernel.h"
#include "kernel/kernels/ProcessRGBAFilterSharpen.kernel.h"
#include "kernel/kernels/ProcessRGBAGain.kernel.h"

#define EMULSA_CUDA_KERNELS(X)                                                                             \
  X(ProcessConvertToPlanar) X(ProcessConvertFromPlanarAlpha) X(ProcessRGBAGain) X(imfilter16) X(imfilter32) \
  X(Blend) X(Subtract) X(ApplyLUT) X(ApplyInvLUT) X(ProcessDrivingNoise) X(ProcessFilterNoise)               \
  X(Process3DLUT) X(weaveColumns) X(weaveRows)

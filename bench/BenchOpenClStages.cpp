// Every stage on OpenCL (the first device of the first platform, PoCL on the
// CPU in CI) at 1920x1080 and 3840x2160. Each iteration enqueues the stage's
// work on the queue and waits for it, so the time is that of the device work
// plus the per-call table uploads.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/FilmLookConfig.h"
#include "model/LogEncoding.h"
#include "OpenClDevice.h"
#include "device/OpenClLibrary.h"
#include "device/PlanarPixel.h"
#include "stages/Process3DLUT.h"
#include "stages/ProcessConvertFromPlanarAlpha.h"
#include "stages/ProcessConvertToPlanar.h"
#include "stages/ProcessDrivingNoise.h"
#include "stages/ProcessFilterNoise.h"
#include "stages/ProcessPixelInterpolate.h"
#include "stages/ProcessRGBAFilter.h"
#include "stages/ProcessRGBAFilterSharpen.h"
#include "stages/ProcessRGBAGain.h"
#include "support/ofxsImageEffect.h"

namespace {

using emulsa::host::OpenClDevice;

// One device shared by every benchmark, opened on the first call; it stays null if opening fails,
// and the error text is discarded.
OpenClDevice* device() {
  static std::unique_ptr<OpenClDevice> d = [] {
    std::string error;
    return OpenClDevice::open(0, 0, error);
  }();
  return d.get();
}

// Device planes of the frame, filled with a smooth signal.
struct Planes {
  std::unique_ptr<PlanarPixelOpenCl> buffer;
  // Requires a device, so it is constructed only after ready() has passed. The planes are
  // allocated on the shared queue, and each of the three gets a copy of the same host signal.
  Planes(int w, int h) : buffer(std::make_unique<PlanarPixelOpenCl>(device()->queue(), uint32_t(w), uint32_t(h))) {
    std::vector<float> v(size_t(w) * size_t(h));
    // Values range from 0.30 to 0.40 with a period of 97 samples: i % 97 = 0 gives 0.35 - 0.05 =
    // 0.30 and 96 gives 0.40. Unlike the CPU buffers, there is no per-channel offset.
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.35f + 0.05f * float(int(i % 97) - 48) / 48.0f;
    for (int c = 0; c < 3; ++c) OpenCl::WriteBuffer(device()->queue(), buffer->planes[c], v.size() * sizeof(float), v.data());
  }
  PlanarPixel& desc() { return *buffer; }
};

// An RGBA frame in a device buffer, presented as an OpenFX image.
struct DeviceImage {
  // Device handle from upload(); this object owns it and releases it in the destructor.
  void* buffer;
  OFX::Image image;
  // Zero-filled, 16 bytes per pixel (four floats), with the row stride set to the same w * 16.
  DeviceImage(int w, int h)
      : buffer(device()->upload(std::vector<unsigned char>(size_t(w) * size_t(h) * 16, 0))),
        image(buffer, {0, 0, w, h}, w * 16, OFX::eBitDepthFloat, OFX::ePixelComponentRGBA) {}
  ~DeviceImage() { device()->release(buffer); }
};

struct Tables {
  std::vector<float> decode = std::vector<float>(kLogTableSize), encode = std::vector<float>(kLinTableSize);
  Tables() { makeLogEnDecoder(decode.data(), encode.data()); }
};
// Built on first use and shared; its vectors' data() pointers are handed to the stages directly.
Tables& tables() {
  static Tables t;
  return t;
}

KernelSet gaussians(float sigma, int length) {
  return {gaussian1D(sigma, length), gaussian1D(sigma * 1.1f, length), gaussian1D(sigma * 1.2f, length)};
}

// Window from the first two arguments, so every benchmark covers the whole frame.
OfxRectI rectOf(const benchmark::State& state) { return {0, 0, int(state.range(0)), int(state.range(1))}; }

// Runs the stage on the device queue and waits for the queue.
void runOnDevice(OFX::ImageProcessor& stage, OfxRectI window, benchmark::State& state) {
  // These arguments mark the render as OpenCL and give it the shared queue; without them the stage
  // would not know which queue to enqueue on.
  OFX::RenderArguments args;
  args.isEnabledOpenCLRender = true;
  args.pOpenCLCmdQ = device()->queue();
  stage.setRenderWindow(window);
  stage.setGPURenderArgs(args);
  // Enqueues the stage's work on the queue.
  stage.process();
  // Waiting here keeps the device work inside the iteration's time; a failed wait marks the
  // benchmark skipped.
  if (!device()->finish()) state.SkipWithError("queue failed");
}

// Every benchmark calls this first, so no device buffer is made when there is no device.
bool ready(benchmark::State& state) {
  if (device()) return true;
  state.SkipWithError("no OpenCL device");
  return false;
}

// Pixels per iteration are width times height; for example, 1920x1080 counts 2,073,600 per
// iteration.
void done(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1)); }

void BM_OpenCl_ConvertToPlanar(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  DeviceImage image(r.x2, r.y2);
  Planes planes(r.x2, r.y2);
  for (auto _ : state) {
    ProcessConvertToPlanar stage(effect, &image.image, planes.desc());
    runOnDevice(stage, r, state);
  }
  done(state);
}

void BM_OpenCl_ConvertFromPlanarAlpha(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  DeviceImage image(r.x2, r.y2), alpha(r.x2, r.y2);
  Planes planes(r.x2, r.y2);
  for (auto _ : state) {
    ProcessConvertFromPlanarAlpha stage(effect, planes.desc(), &image.image, &alpha.image);
    runOnDevice(stage, r, state);
  }
  done(state);
}

void BM_OpenCl_RGBAGain(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  Planes src(r.x2, r.y2), dst(r.x2, r.y2);
  for (auto _ : state) {
    ProcessRGBAGain stage(effect, {0.2f, 0.1f, 0.05f}, src.desc(), dst.desc(), r, tables().encode.data());
    stage.setParameter(0.8f);
    runOnDevice(stage, r, state);
  }
  done(state);
}

// Third argument: 1 for the detail filter length (73), 0 for halation (25).
void BM_OpenCl_RGBAFilter(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  // Any non-zero third argument selects 73 taps, and 0 selects 25.
  const unsigned short length = state.range(2) ? 73 : 25;
  // Sigma is length / 8: 9.125 for 73 taps and 3.125 for 25.
  const KernelSet kernels = gaussians(float(length) / 8.0f, length);
  Planes src(r.x2, r.y2), dst(r.x2, r.y2), scratch(r.x2, r.y2);
  for (auto _ : state) {
    ProcessRGBAFilter stage(effect, kernels, length, src.desc(), dst.desc(), scratch.desc(), r);
    stage.setParameter(0.7f);
    runOnDevice(stage, r, state);
  }
  done(state);
}

void BM_OpenCl_RGBAFilterSharpen(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  // Fixed sigma of 9 at 73 taps, with the other two kernels at 9.9 and 10.8.
  const KernelSet kernels = gaussians(9.0f, 73);
  CSConversion linear;
  // A real linear-range conversion built from the encode table, so this benchmark also times the
  // conversion work that the CPU sharpen benchmark bypasses.
  linear.lut = tables().encode;
  linear.isLinRange = true;
  Planes src(r.x2, r.y2), dst(r.x2, r.y2), scratch(r.x2, r.y2);
  for (auto _ : state) {
    ProcessRGBAFilterSharpen stage(effect, kernels, {0.5f, 0.5f, 0.5f}, 73, src.desc(), dst.desc(), scratch.desc(), r,
                                   tables().decode.data(), &linear);
    stage.setParameter(0.7f);
    runOnDevice(stage, r, state);
  }
  done(state);
}

void BM_OpenCl_DrivingNoise(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  std::vector<float> domain(128);
  std::array<std::vector<float>, 3> slopes, intercepts;
  // Evenly spaced from 0 (i = 0) to 1 (i = 127).
  for (int i = 0; i < 128; ++i) domain[size_t(i)] = float(i) / 127.0f;
  for (int c = 0; c < 3; ++c) {
    // Constant slopes and intercepts for every channel, so the curve is one straight line across
    // the whole domain.
    slopes[c].assign(128, 0.01f);
    intercepts[c].assign(128, 0.02f);
  }
  Planes src(r.x2, r.y2), dst(r.x2, r.y2);
  // A new frame number for each iteration, starting at 0.
  unsigned long frame = 0;
  for (auto _ : state) {
    ProcessDrivingNoise stage(effect, domain, slopes, intercepts, {0.3f, 0.2f, 0.1f}, src.desc(), dst.desc(), frame++, r);
    runOnDevice(stage, r, state);
  }
  done(state);
}

void BM_OpenCl_FilterNoise(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  // Sigmas 1.5, 1.65 and 1.8 over 15 taps.
  const KernelSet kernels = gaussians(1.5f, 15);
  Planes noise(r.x2, r.y2), scratch(r.x2, r.y2), image(r.x2, r.y2);
  for (auto _ : state) {
    ProcessFilterNoise stage(effect, kernels, noise.desc(), scratch.desc(), image.desc(), r);
    stage.setParameter(0.5f);
    runOnDevice(stage, r, state);
  }
  done(state);
}

void BM_OpenCl_PixelInterpolate(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  Planes src(r.x2, r.y2), dst(r.x2, r.y2);
  unsigned long frame = 0;
  for (auto _ : state) {
    ProcessPixelInterpolate stage(effect, src.desc(), dst.desc(), frame++, 1.0f, 1.0f, r);
    stage.setParameter(0.5f);
    runOnDevice(stage, r, state);
  }
  done(state);
}

void BM_OpenCl_3DLUT(benchmark::State& state) {
  if (!ready(state)) return;
  OFX::ImageEffect effect(nullptr);
  const OfxRectI r = rectOf(state);
  // Seed 1 with a 33^3 lattice, built the same way as the CPU LUT benchmark's table.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  std::vector<orva_vec3<float>> table(33 * 33 * 33);
  for (auto& e : table) e = {dist(rng), dist(rng), dist(rng)};
  CSConversion bypass;
  bypass.bypass = true;
  // One zero-filled device image that every iteration's stage uses as its source, with no restore
  // between iterations.
  DeviceImage image(r.x2, r.y2);
  for (auto _ : state) {
    Process3DLUT stage(effect, table, 33, &bypass, &bypass);
    stage.setSrcImg(&image.image);
    stage.setParameter(0.8f);
    runOnDevice(stage, r, state);
  }
  done(state);
}

// Both frame sizes, reported in milliseconds of wall-clock time, since the work runs on the device
// rather than on the calling thread.
#define OPENCL_FRAME_SIZES Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_OpenCl_ConvertToPlanar)->OPENCL_FRAME_SIZES;
BENCHMARK(BM_OpenCl_ConvertFromPlanarAlpha)->OPENCL_FRAME_SIZES;
BENCHMARK(BM_OpenCl_RGBAGain)->OPENCL_FRAME_SIZES;
// The third argument chooses between the 73-tap and 25-tap filters at each frame size.
BENCHMARK(BM_OpenCl_RGBAFilter)
    ->Args({1920, 1080, 1})->Args({1920, 1080, 0})->Args({3840, 2160, 1})->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCl_RGBAFilterSharpen)->OPENCL_FRAME_SIZES;
BENCHMARK(BM_OpenCl_DrivingNoise)->OPENCL_FRAME_SIZES;
BENCHMARK(BM_OpenCl_FilterNoise)->OPENCL_FRAME_SIZES;
BENCHMARK(BM_OpenCl_PixelInterpolate)->OPENCL_FRAME_SIZES;
BENCHMARK(BM_OpenCl_3DLUT)->OPENCL_FRAME_SIZES;

}  // namespace

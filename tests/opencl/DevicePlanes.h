// Test helpers: a host planar buffer (with margins, for the CPU routine) and
// its copy on an OpenCL device (no margins), and the stage runs on both.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/OpenClApi.h"
#include "OpenClDevice.h"
#include "device/OpenClLibrary.h"
#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"
#include "support/ofxsProcessing.h"

inline emulsa::host::OpenClDevice* testDevice() {
  static std::unique_ptr<emulsa::host::OpenClDevice> d = [] {
    std::string error;
    return emulsa::host::OpenClDevice::open(0, 0, error);
  }();
  return d.get();
}

// Image planes on the host as a CPU render lays them out: interior w x h
// plus a replicated margin left and right of every row.
struct HostPlanes {
  uint32_t w, h, b;
  std::array<std::vector<float>, 3> storage;
  PlanarPixel desc;
  HostPlanes(uint32_t width, uint32_t height, uint32_t border) : w(width), h(height), b(border) {
    desc.width = w + 2 * b;
    desc.height = h;
    desc.border = b;
    desc.rowBorder = 0;
    for (int c = 0; c < 3; ++c) {
      storage[c].assign(size_t(desc.width) * desc.height, 0.0f);
      desc.planes[c] = storage[c].data();
    }
  }
  HostPlanes(const HostPlanes&) = delete;
  // f at the nearest image pixel, margins included.
  void fill(const std::function<float(int c, int x, int y)>& f) {
    for (int c = 0; c < 3; ++c)
      for (uint32_t row = 0; row < desc.height; ++row)
        for (uint32_t col = 0; col < desc.width; ++col) {
          const int x = std::clamp(int(col) - int(b), 0, int(w) - 1);
          const int y = int(row);
          storage[c][size_t(row) * desc.width + col] = f(c, x, y);
        }
  }
  // Plane c's image pixels, row by row.
  std::vector<float> interior(int c) const {
    std::vector<float> out;
    out.reserve(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) out.push_back(storage[c][desc.index(int(x), int(y))]);
    return out;
  }
};

// The same image on the device, border 0.
struct DevicePlanes {
  std::unique_ptr<PlanarPixelOpenCl> buffer;
  DevicePlanes(const HostPlanes& host) {
    buffer = std::make_unique<PlanarPixelOpenCl>(testDevice()->queue(), host.w, host.h);
    for (int c = 0; c < 3; ++c) {
      const std::vector<float> v = host.interior(c);
      EXPECT_TRUE(OpenCl::WriteBuffer(testDevice()->queue(), buffer->planes[c], v.size() * sizeof(float), v.data()));
    }
  }
  PlanarPixel& desc() { return *buffer; }
  std::vector<float> read(int c) const {
    std::vector<unsigned char> bytes(buffer->planeBytes());
    EXPECT_TRUE(testDevice()->download(buffer->planes[c], bytes));
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), bytes.size());
    return v;
  }
};

// Runs a stage on the CPU over the whole image.
inline void runOnCpu(OFX::ImageProcessor& stage, uint32_t w, uint32_t h) {
  stage.setRenderWindow({0, 0, int(w), int(h)});
  stage.process();
}

// Runs a stage on the test device's queue and waits for it.
inline void runOnOpenCl(OFX::ImageProcessor& stage, uint32_t w, uint32_t h) {
  OFX::RenderArguments args;
  args.isEnabledOpenCLRender = true;
  args.pOpenCLCmdQ = testDevice()->queue();
  stage.setRenderWindow({0, 0, int(w), int(h)});
  stage.setGPURenderArgs(args);
  stage.process();
  ASSERT_TRUE(testDevice()->finish());
}

// The OpenCL context's reference count: every live buffer holds one, so a
// leaked buffer shows here.
inline cl_uint contextReferences() {
  cl_uint n = 0;
  OpenCl::api()->GetContextInfo(static_cast<cl_context>(testDevice()->context()), CL_CONTEXT_REFERENCE_COUNT,
                                sizeof(n), &n, nullptr);
  return n;
}

// Interleaves the three planes of a planar buffer into an RGBA float image,
// taking each pixel's alpha from a second image (the untouched source).
// Values are copied bit for bit.
#pragma once

#include "stages/GpuStage.h"
#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

class ProcessConvertFromPlanarAlpha : public GpuStage {
 public:
  // Interior (0, 0) of the planes is the alpha image's first pixel
  // (bounds.x1, bounds.y1): the planes were made from that image. Only pixels
  // present in the planes, the destination and the alpha image are written.
  ProcessConvertFromPlanarAlpha(OFX::ImageEffect& effect, PlanarPixel& source, OFX::Image* destination,
                                OFX::Image* alpha);
  ~ProcessConvertFromPlanarAlpha() override;

  // The part of the destination the render defines in full: on the CPU
  // path, its pixels outside the render window (those no source pixel
  // reaches) become transparent black after the conversion. Device images
  // are exactly the render window. Unless set: nothing beyond the window.
  void setOutputWindow(const OfxRectI& window) { m_OutputWindow = window; }

  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;
  void postProcess() override;

 private:
  PlanarPixel m_Source;
  OFX::Image* m_Destination;
  OFX::Image* m_Alpha;
  OfxRectI m_OutputWindow = {0, 0, 0, 0};
};

// Sets the pixels of `window` outside `covered` to transparent black in a
// float RGBA host image (pixels the image does not hold are skipped).
void clearOutside(OFX::Image& image, const OfxRectI& window, const OfxRectI& covered);

// Splits an interleaved RGBA float image into the three planes of a planar
// buffer; alpha is dropped. Finite values are copied bit for bit; a value that
// is not finite would spread over every filter footprint that reaches it, so
// it enters the pipeline as the nearest value the encoding handles instead.
#pragma once

#include "stages/GpuStage.h"
#include <cmath>

#include "device/PlanarPixel.h"
#include "kernel/CSConversion.h"
#include "kernel/FiniteSample.h"
#include "support/ofxsImageEffect.h"

class ProcessConvertToPlanar : public GpuStage {
 public:
  // Image pixel (x, y) lands at interior (x - bounds.x1, y - bounds.y1) of the
  // destination, bounds being the source image's. Margins are not written.
  ProcessConvertToPlanar(OFX::ImageEffect& effect, OFX::Image* source, PlanarPixel& destination);
  ~ProcessConvertToPlanar() override;

  // NaN becomes 0, +infinity `highest` and -infinity `lowest`.
  // Unless set: 0 and the largest finite float.
  void setFiniteRange(float lowest, float highest);
  // A conversion applied to every pixel after the split (a display-referred
  // I/O space into the working encoding); borrowed. Null or bypassed: none.
  void setConversion(const CSConversion* conversion) { m_Conversion = conversion; }

  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  OFX::Image* m_Source;
  PlanarPixel m_Destination;
  float m_Lowest = 0.0f;
  float m_Highest = 3.40282347e38f;
  const CSConversion* m_Conversion = nullptr;
};

// Whether an image is one the conversions can address: float RGBA with data.
bool isFloatRGBA(const OFX::Image* image);

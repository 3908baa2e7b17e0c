// Log-space gain: adds the halation planes to the image with a per-channel
// gain, renormalises, blends by the halation intensity and encodes the result
// from linear light to the Densa4 signal.
#pragma once

#include <vector>

#include "device/PlanarPixel.h"
#include "stages/GpuStage.h"
#include "support/ofxsImageEffect.h"

class ProcessRGBAGain : public GpuStage {
 public:
  // `gains`: r, g, b (a missing entry counts as 0). `encodeTable`: the
  // 262144-entry linear-to-Densa4 table, borrowed. `destination` is read and
  // rewritten in place; `source` (the blurred planes) is only read.
  ProcessRGBAGain(OFX::ImageEffect& effect, const std::vector<float>& gains, const PlanarPixel& source,
                  PlanarPixel& destination, OfxRectI bounds, const float* encodeTable);
  ~ProcessRGBAGain() override;

  // Halation intensity, 0 ... 1.
  void setParameter(float mix) { m_Mix = mix; }

  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  std::vector<float> m_Gains;  // always three entries
  const float* m_EncodeTable;
  PlanarPixel m_Source;
  PlanarPixel m_Destination;
  float m_Mix = 1.0f;
  OfxRectI m_Bounds;
};

// One pixel: h = (s * gain + d) / (gain + 1), v = d * (1 - mix) + h * mix,
// then the interpolating lookup of v in the encode table.
float halationGainPixel(float s, float d, float gain, float mix, const float* encodeTable);

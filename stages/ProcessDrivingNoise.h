// Grain synthesis: three planes of deterministic noise whose amplitude
// follows the stock's per-channel grain curve at the image value, mixed by
// the stock's mean inter-channel correlations.
#pragma once

#include "stages/GpuStage.h"
#include <array>
#include <vector>

#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

class ProcessDrivingNoise : public GpuStage {
 public:
  ProcessDrivingNoise(OFX::ImageEffect& effect, const std::vector<float>& domain,
                      const std::array<std::vector<float>, 3>& slopes,
                      const std::array<std::vector<float>, 3>& intercepts,
                      const std::array<float, 3>& meanIntraCorrelation, const PlanarPixel& source,
                      PlanarPixel& output, unsigned long frame, OfxRectI bounds);
  ~ProcessDrivingNoise() override;

  // Grain synthesis takes no intensity; the amount is applied by grain filtering.
  void setParameter(float) {}

  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  std::vector<float> m_Domain;
  std::array<std::vector<float>, 3> m_Slopes;
  std::array<std::vector<float>, 3> m_Lines;  // (slope, intercept) pairs of each channel
  std::array<std::vector<float>, 3> m_Intercepts;
  std::array<float, 3> m_MeanIntraCorrelation;
  PlanarPixel m_Source;
  PlanarPixel m_Output;
  unsigned long m_Frame;
  OfxRectI m_Bounds;
  // Usable points of each channel's curve (domain, slopes and intercepts
  // agree in length), and whether the domain allows the bisection search.
  std::array<int, 3> m_CurvePoints{};
  bool m_DomainSorted = false;
};

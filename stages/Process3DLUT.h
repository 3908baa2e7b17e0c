// Print look: every pixel of the interleaved RGBA float image is looked up
// in an N x N x N colour table with tetrahedral interpolation, blended with
// its own colour by the mix and converted to the I/O encoding, in place.
#pragma once

#include "stages/GpuStage.h"
#include <vector>

#include "kernel/CSConversion.h"
#include "kernel/OrvaVec3.h"
#include "support/ofxsImageEffect.h"

class Process3DLUT : public GpuStage {
 public:
  // The table is copied; the conversions are borrowed and must outlive process().
  Process3DLUT(OFX::ImageEffect& effect, const std::vector<orva_vec3<float>>& table, int tableSize,
               const CSConversion* outputConversion, const CSConversion* inputConversion);
  ~Process3DLUT() override;

  void setSrcImg(OFX::Image* image) { m_Image = image; }
  void setParameter(float mix) { m_Mix = mix; }

  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  std::vector<orva_vec3<float>> m_Table;
  int m_TableSize;
  OFX::Image* m_Image = nullptr;
  float m_Mix = 0.0f;
  const CSConversion* m_OutputConversion;
  const CSConversion* m_InputConversion;
};

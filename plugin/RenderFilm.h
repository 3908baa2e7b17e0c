// The effect instance: clip and parameter handles, identity, change handling
// and the render of one frame. The conversion tables are the process's
// (model/ConversionTables.h), so an instance costs only its handles.
#pragma once

#include <string>

#include "support/ofxsImageEffect.h"

class RenderFilm : public OFX::ImageEffect {
 public:
  explicit RenderFilm(OfxImageEffectHandle handle);
  ~RenderFilm() override;

  void render(const OFX::RenderArguments& args) override;
  bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) override;
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) override;
  void changedClip(const OFX::InstanceChangedArgs& args, const std::string& clipName) override;
  void getClipPreferences(OFX::ClipPreferencesSetter& setter) override;

  void setEnabledness();
  void setupAndProcess(const OFX::RenderArguments& args);

 private:
  OFX::Clip* m_DstClip = nullptr;
  OFX::Clip* m_SrcClip = nullptr;
  OFX::ChoiceParam* m_NegStock = nullptr;
  OFX::ChoiceParam* m_PrintStock = nullptr;
  OFX::DoubleParam* m_Detail = nullptr;
  OFX::DoubleParam* m_Halation = nullptr;
  OFX::DoubleParam* m_Grain = nullptr;
  OFX::DoubleParam* m_Color = nullptr;
  OFX::DoubleParam* m_Weave = nullptr;
  OFX::ChoiceParam* m_ColorSpaceTransform = nullptr;
};

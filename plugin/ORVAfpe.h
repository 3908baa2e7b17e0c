// The plug-in factory: identity, description and instance creation of the
// one effect this library registers.
#pragma once

#include <string>

#include "support/ofxsImageEffect.h"

inline constexpr const char* kPluginIdentifier = "com.ORVAOpenFX.ORVAReelhue";
inline constexpr const char* kPluginLabel = "ORVA Emulsa";
inline constexpr const char* kPluginGrouping = "ORVA Effects";
inline constexpr const char* kPluginDescription = "Apply ORVA Print Film Emulation";
inline constexpr const char* kPluginVersionLabel = "1.0.2";
inline constexpr unsigned int kPluginVersionMajor = 1;
inline constexpr unsigned int kPluginVersionMinor = 0;
inline constexpr int kPluginVersionMicro = 2;

class ORVAfpeFactory : public OFX::PluginFactoryHelper<ORVAfpeFactory> {
 public:
  ORVAfpeFactory() : OFX::PluginFactoryHelper<ORVAfpeFactory>(kPluginIdentifier, kPluginVersionMajor, kPluginVersionMinor) {}
  void load() override {}
  void unload() override {}
  void describe(OFX::ImageEffectDescriptor& desc) override;
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;
};

// One intensity control: label, script name, hint, default 1, range 0..1,
// increment 0.1, scale type.
OFX::DoubleParamDescriptor* defineScaleParam(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                             const std::string& label, const std::string& hint);

// Image effects: descriptors, clips, images, the effect instance base class,
// the plug-in factory and the action dispatcher.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ofxsCore.h"
#include "support/ofxsParam.h"

namespace OFX {

struct RenderArguments {
  double time = 0;
  OfxPointD renderScale = {1, 1};
  OfxRectI renderWindow = {0, 0, 0, 0};
  FieldEnum fieldToRender = eFieldNone;
  bool sequentialRenderStatus = false;
  bool interactiveRenderStatus = false;
  bool isEnabledOpenCLRender = false;
  bool isEnabledCudaRender = false;
  bool isEnabledMetalRender = false;
  void* pOpenCLCmdQ = nullptr;
  void* pCudaStream = nullptr;
  void* pMetalCmdQ = nullptr;
};

struct IsIdentityArguments {
  double time = 0;
  OfxPointD renderScale = {1, 1};
  OfxRectI renderWindow = {0, 0, 0, 0};
  FieldEnum fieldToRender = eFieldNone;
};

enum InstanceChangeReason { eChangeUserEdit, eChangePluginEdit, eChangeTime };

struct InstanceChangedArgs {
  InstanceChangeReason reason = eChangeUserEdit;
  double time = 0;
  OfxPointD renderScale = {1, 1};
};

class ClipDescriptor {
 public:
  ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
  const std::string& getName() const { return name_; }
  PropertySet& getPropertySet() { return props_; }
  void addSupportedComponent(PixelComponentEnum c);  // explicit index, idempotent per describe
  void setTemporalClipAccess(bool v);
  void setSupportsTiles(bool v);
  void setIsMask(bool v);
  void setOptional(bool v);

 private:
  std::string name_;
  PropertySet props_;
  int nComponents_ = 0;
};

class ImageEffectDescriptor {
 public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  ~ImageEffectDescriptor();
  ImageEffectDescriptor(const ImageEffectDescriptor&) = delete;
  ImageEffectDescriptor& operator=(const ImageEffectDescriptor&) = delete;

  OfxImageEffectHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setPluginGrouping(const std::string& group);
  void setPluginDescription(const std::string& description);
  void setVersion(int major, int minor, int micro, int build, const std::string& label);
  void addSupportedContext(ContextEnum c);     // explicit index, idempotent per describe
  void addSupportedBitDepth(BitDepthEnum d);   // explicit index, idempotent per describe
  void setSingleInstance(bool v);
  void setHostFrameThreading(bool v);
  void setSupportsMultiResolution(bool v);
  void setSupportsTiles(bool v);
  void setTemporalClipAccess(bool v);
  void setRenderTwiceAlways(bool v);
  void setSupportsMultipleClipPARs(bool v);
  void setSupportsMultipleClipDepths(bool v);
  void setSupportsOpenCLBuffersRender(bool v);
  void setSupportsOpenCLImagesRender(bool v);
  void setSupportsCudaRender(bool v);
  void setSupportsCudaStream(bool v);
  void setSupportsMetalRender(bool v);
  // Parameters whose change makes the host ask for the clip preferences again.
  void addClipPreferencesSlaveParam(const std::string& paramName);

  // The descriptor keeps ownership of what these return.
  ClipDescriptor* defineClip(const std::string& name);
  DoubleParamDescriptor* defineDoubleParam(const std::string& name);
  ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
  StringParamDescriptor* defineStringParam(const std::string& name);
  PageParamDescriptor* definePageParam(const std::string& name);

 private:
  OfxImageEffectHandle handle_;
  PropertySet props_;
  OfxParamSetHandle paramSet_ = nullptr;
  int nContexts_ = 0;
  int nDepths_ = 0;
  int nSlaveParams_ = 0;
  std::vector<std::unique_ptr<ClipDescriptor>> clips_;
  std::vector<std::unique_ptr<ParamDescriptor>> params_;
};

// One image fetched from a clip; the destructor releases it to the host.
class Image {
 public:
  explicit Image(OfxPropertySetHandle props);
  // An image over caller-owned memory, released to nobody (tests, tools).
  Image(void* data, const OfxRectI& bounds, int rowBytes, BitDepthEnum depth, PixelComponentEnum components);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  PropertySet& getPropertySet() { return props_; }
  void* getPixelData() const { return data_; }
  const OfxRectI& getBounds() const { return bounds_; }
  const OfxRectI& getRegionOfDefinition() const { return rod_; }
  int getRowBytes() const { return rowBytes_; }
  BitDepthEnum getPixelDepth() const { return depth_; }
  PixelComponentEnum getPixelComponents() const { return components_; }
  int getPixelComponentCount() const;
  OfxPointD getRenderScale() const { return renderScale_; }
  // Address of pixel (x, y), or null when (x, y) lies outside the bounds or
  // the depth/components are not ones the layer knows.
  void* getPixelAddress(int x, int y) const;

 private:
  PropertySet props_;
  void* data_ = nullptr;
  OfxRectI bounds_ = {0, 0, 0, 0};
  OfxRectI rod_ = {0, 0, 0, 0};
  int rowBytes_ = 0;
  BitDepthEnum depth_ = eBitDepthNone;
  PixelComponentEnum components_ = ePixelComponentNone;
  OfxPointD renderScale_ = {1, 1};
  bool ownedByHost_ = false;
};

class Clip {
 public:
  Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props);
  const std::string& name() const { return name_; }
  OfxImageClipHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }
  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  bool isConnected() const;
  // Returns a new image (the caller deletes it) or null when the host has none.
  Image* fetchImage(double time);
  OfxRectD getRegionOfDefinition(double time) const;

 private:
  std::string name_;
  OfxImageClipHandle handle_;
  PropertySet props_;
};

// What an effect tells the host in the clip-preferences action.
class ClipPreferencesSetter {
 public:
  explicit ClipPreferencesSetter(PropertySet& outArgs) : out_(outArgs) {}
  // Whether the output changes from frame to frame although the input does not.
  void setOutputFrameVarying(bool varying);
  bool changedAnything() const { return changed_; }

 private:
  PropertySet& out_;
  bool changed_ = false;
};

class ImageEffect {
 public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  virtual ~ImageEffect();
  ImageEffect(const ImageEffect&) = delete;
  ImageEffect& operator=(const ImageEffect&) = delete;

  OfxImageEffectHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }
  ContextEnum getContext() const;

  // Handles are owned by the effect; fetching the same name twice returns the
  // same object. Throw when no clip/parameter of that name and kind exists.
  Clip* fetchClip(const std::string& name);
  DoubleParam* fetchDoubleParam(const std::string& name);
  ChoiceParam* fetchChoiceParam(const std::string& name);
  StringParam* fetchStringParam(const std::string& name);

  // Whether the host wants the current render stopped.
  bool abort() const;

  virtual void render(const RenderArguments& args);
  virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime);
  virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
  virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
  // Nothing to say by default: the host keeps its own choices.
  virtual void getClipPreferences(ClipPreferencesSetter& setter) { (void)setter; }
  virtual void beginSequenceRender() {}
  virtual void endSequenceRender() {}
  virtual void purgeCaches() {}
  virtual void syncPrivateData() {}

 private:
  OfxImageEffectHandle handle_;
  PropertySet props_;
  OfxParamSetHandle paramSet_ = nullptr;
  std::map<std::string, std::unique_ptr<Clip>> clips_;
  std::map<std::string, std::unique_ptr<Param>> params_;
};

class PluginFactory {
 public:
  virtual ~PluginFactory() = default;
  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual const std::string& getID() const = 0;
  virtual const std::string& getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  virtual OfxPluginEntryPoint* getMainEntry() = 0;
};

namespace Private {
// Runs one host action for the factory with unique id `uid`; never throws.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, const std::string& uid);
}  // namespace Private

template <class FACTORY>
class PluginFactoryHelper : public PluginFactory {
 public:
  PluginFactoryHelper(const std::string& id, unsigned int major, unsigned int minor)
      : id_(id), major_(major), minor_(minor) {
    uid() = id + "." + std::to_string(major) + "." + std::to_string(minor);
  }
  const std::string& getID() const override { return id_; }
  const std::string& getUID() const override { return uid(); }
  unsigned int getMajorVersion() const override { return major_; }
  unsigned int getMinorVersion() const override { return minor_; }
  OfxPluginEntryPoint* getMainEntry() override { return &mainEntry; }

 private:
  static std::string& uid() {
    static std::string s;
    return s;
  }
  static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                             OfxPropertySetHandle outArgs) {
    return Private::mainEntryStr(action, handle, inArgs, outArgs, uid());
  }
  std::string id_;
  unsigned int major_, minor_;
};

namespace Plugin {
// Defined by the plug-in: appends its factories.
void getPluginIDs(std::vector<PluginFactory*>& ids);
}  // namespace Plugin

}  // namespace OFX

// The library's entry points, defined by the support layer.
extern "C" OfxExport int OfxGetNumberOfPlugins(void);
extern "C" OfxExport OfxPlugin* OfxGetPlugin(int nth);

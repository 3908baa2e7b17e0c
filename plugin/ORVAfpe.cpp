/*
 * Describes the effect to an OFX host and creates its instances. describe states labels, version,
 * float-only processing without tiles, multi-resolution or temporal access, and which GPU
 * back-ends are offered. describeInContext defines RGBA source and output clips and puts the
 * choice and scale parameters on one page. createInstance builds a RenderFilm, and getPluginIDs
 * registers a single static factory.
 */
#include "plugin/ORVAfpe.h"

#include <memory>
#include <vector>

#include "device/OpenClLibrary.h"
#include "model/ConversionTables.h"
#include "plugin/RenderFilm.h"

using namespace OFX;

void ORVAfpeFactory::describe(ImageEffectDescriptor& desc) {
  // The same label serves as the short, medium and long forms.
  desc.setLabels(kPluginLabel, kPluginLabel, kPluginLabel);
  desc.setPluginGrouping(kPluginGrouping);
  desc.setPluginDescription(kPluginDescription);
  desc.setVersion(int(kPluginVersionMajor), int(kPluginVersionMinor), kPluginVersionMicro, 0, kPluginVersionLabel);

  desc.addSupportedContext(eContextFilter);
  desc.addSupportedContext(eContextGeneral);
  desc.addSupportedBitDepth(eBitDepthFloat);

  desc.setSingleInstance(false);
  // The host is told not to split this effect's frames across threads on its own.
  desc.setHostFrameThreading(false);
  desc.setSupportsMultiResolution(false);
  desc.setSupportsTiles(false);
  desc.setTemporalClipAccess(false);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
  // OpenCL is offered only where its library can be loaded.
  desc.setSupportsOpenCLBuffersRender(OpenCl::Available());
  desc.setSupportsOpenCLImagesRender(false);
  // CUDA only where the back-end was built into this bundle.
#ifdef EMULSA_HAS_CUDA
  constexpr bool kCudaBuilt = true;
#else
  constexpr bool kCudaBuilt = false;
#endif
  // CUDA rendering and CUDA streams follow the same compile-time flag.
  desc.setSupportsCudaRender(kCudaBuilt);
  desc.setSupportsCudaStream(kCudaBuilt);
}

// Every scale parameter starts at 1 within 0 to 1, in steps of 0.1; callers change the default
// where 1 is wrong.
DoubleParamDescriptor* defineScaleParam(ImageEffectDescriptor& desc, const std::string& name,
                                        const std::string& label, const std::string& hint) {
  DoubleParamDescriptor* param = desc.defineDoubleParam(name);
  param->setLabels(label, label, label);
  param->setScriptName(name);
  param->setHint(hint);
  param->setDefault(1.0);
  param->setRange(0.0, 1.0);
  param->setIncrement(0.1);
  param->setDisplayRange(0.0, 1.0);
  param->setDoubleType(eDoubleTypeScale);
  return param;
}

namespace {

// The host stores the index of the chosen option, and the first option is the default.
ChoiceParamDescriptor* defineChoice(ImageEffectDescriptor& desc, const char* name, const char* label,
                                    const char* hint, const std::vector<const char*>& options) {
  ChoiceParamDescriptor* param = desc.defineChoiceParam(name);
  param->setLabels(label, label, label);
  param->setScriptName(name);
  param->setHint(hint);
  for (const char* option : options) param->appendOption(option);
  param->setDefault(0);
  return param;
}

}  // namespace

void ORVAfpeFactory::describeInContext(ImageEffectDescriptor& desc, ContextEnum /*context*/) {
  Log::print("ORVAfpeFactory::describeInContext");

  ClipDescriptor* srcClip = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
  srcClip->addSupportedComponent(ePixelComponentRGBA);
  srcClip->setTemporalClipAccess(false);
  srcClip->setSupportsTiles(false);
  srcClip->setIsMask(false);

  ClipDescriptor* dstClip = desc.defineClip(kOfxImageEffectOutputClipName);
  dstClip->addSupportedComponent(ePixelComponentRGBA);
  dstClip->addSupportedComponent(ePixelComponentAlpha);
  dstClip->setSupportsTiles(false);

  PageParamDescriptor* page = desc.definePageParam("Controls");

  // Only three options are offered, indices 0 to 2, although the film data holds a fourth stock.
  page->addChild(*defineChoice(desc, "negStock", "Grain (Negative Stock)", "Pick a Negative Stock",
                               {"500T", "200T", "50D"}));

  DoubleParamDescriptor* detail = defineScaleParam(desc, "detail", "Detail", "Scales the detail strength");
  // Hidden from the user, so detail stays at its default of 1.
  detail->setIsSecret(true);
  page->addChild(*detail);
  page->addChild(*defineScaleParam(desc, "grain", "Grain Intensity", "Scales the grain intensity"));
  page->addChild(*defineScaleParam(desc, "halation", "Halation Intensity", "Scales the halation intensity"));

  // The five options follow the print-look order 0 to 4.
  page->addChild(*defineChoice(desc, "printStock", "Color (Print+Process)", "Pick a Print Stock",
                               {"Premiere", "Classic", "Live", "Reversal", "BleachBypass"}));
  page->addChild(*defineScaleParam(desc, "color", "Color Intensity", "Blends the color strength"));

  DoubleParamDescriptor* weave = defineScaleParam(desc, "weave", "Gate Weave", "Scales the film weave intensity");
  // Weave defaults to 0, so it is off until the user raises it; the range is set again to the same
  // values.
  weave->setDefault(0.0);
  weave->setRange(0.0, 1.0);
  weave->setDisplayRange(0.0, 1.0);
  page->addChild(*weave);

  // The names are copied from kIoSpaceNames in order, so the stored index matches that list's
  // position.
  page->addChild(*defineChoice(desc, "colorSpaceTransform", "I/O Space", "Select the transfer curve of your timeline",
                               {kIoSpaceNames.begin(), kIoSpaceNames.end()}));

  // Grain and weave decide whether the output varies from frame to frame.
  desc.addClipPreferencesSlaveParam("grain");
  // A change to either parameter makes the host ask for clip preferences again.
  desc.addClipPreferencesSlaveParam("weave");

  // Defined without being added to the page and disabled, so the version shows read-only.
  StringParamDescriptor* version = desc.defineStringParam("version");
  version->setLabel("Version");
  version->setDefault(kPluginVersionLabel);
  version->setEnabled(false);
}

// The host owns the returned instance.
ImageEffect* ORVAfpeFactory::createInstance(OfxImageEffectHandle handle, ContextEnum /*context*/) {
  // A constructor that throws frees what it built; the exception reaches the
  // dispatcher, which reports a failed action.
  return new RenderFilm(handle);
}

namespace OFX::Plugin {

void getPluginIDs(std::vector<PluginFactory*>& ids) {
  // The log is opened before the factory is handed to the host.
  Log::open();
  // Static so the pointer handed to the host stays valid for the life of the library; a repeated
  // call pushes the same factory again.
  static ORVAfpeFactory fpePlugin;
  ids.push_back(&fpePlugin);
}

}  // namespace OFX::Plugin

// The library's OpenFX entry points and the action dispatcher that turns
// host actions into factory and instance calls. No exception leaves here.
#include <memory>
#include <mutex>
#include <new>

#include "support/ofxsHost.h"
#include "support/ofxsImageEffect.h"

namespace OFX {

namespace {

// One row of the plug-in table. plugin's identifier pointer refers to the identifier member, so
// each entry lives on the heap and does not move when the vector grows.
struct PluginEntry {
  PluginFactory* factory;
  std::string identifier;
  OfxPlugin plugin;
};

// Guards s_plugins; refreshPluginTable, findFactory and both exported entry points take it.
std::mutex s_tableMutex;
// Entries are only ever appended, never removed, so pointers returned by OfxGetPlugin stay valid.
std::vector<std::unique_ptr<PluginEntry>> s_plugins;

// Installed as the setHost of every plug-in, so all of them share one host record.
void setHostEntry(OfxHost* host) { Private::setHost(host); }

// Asks the plug-in for its factories and adds the ones not yet in the table;
// a factory handed out again keeps its one entry.
void refreshPluginTable() {
  // getPluginIDs runs before the lock is taken, so the plug-in's own code is not called while the
  // table is held.
  std::vector<PluginFactory*> factories;
  Plugin::getPluginIDs(factories);
  std::lock_guard<std::mutex> lock(s_tableMutex);
  for (PluginFactory* factory : factories) {
    if (!factory) continue;
    bool known = false;
    // A factory counts as known when the same object, or one with the same uid, is already listed.
    // The first factory for a uid wins: two factories both giving "x.1.0" produce one entry.
    for (const auto& entry : s_plugins)
      known = known || entry->factory == factory || entry->factory->getUID() == factory->getUID();
    if (known) continue;
    auto entry = std::make_unique<PluginEntry>();
    entry->factory = factory;
    entry->identifier = factory->getID();
    // Points at entry->identifier, whose storage stays put because the entry is on the heap.
    entry->plugin = {kOfxImageEffectPluginApi,     kOfxImageEffectPluginApiVersion, entry->identifier.c_str(),
                     factory->getMajorVersion(),   factory->getMinorVersion(),      &setHostEntry,
                     factory->getMainEntry()};
    s_plugins.push_back(std::move(entry));
  }
}

// Linear search by uid; returns null when nothing matches.
PluginFactory* findFactory(const std::string& uid) {
  std::lock_guard<std::mutex> lock(s_tableMutex);
  for (const auto& entry : s_plugins)
    if (entry->factory->getUID() == uid) return entry->factory;
  return nullptr;
}

// Fetches the effect's property set through the image-effect suite. It throws when the suite is
// missing or the call fails.
PropertySet effectProperties(const void* handle) {
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  if (!suite) throwHostMissingSuiteException(kOfxImageEffectSuite);
  OfxPropertySetHandle props = nullptr;
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  const OfxStatus status = suite->getPropertySet(effect, &props);
  if (status != kOfxStatOK) throw Exception::Suite(status);
  return PropertySet(props);
}

// Reads the pointer createInstance stored. Failures are ignored here, so a missing value gives
// null, and a null handle returns null without asking the host.
ImageEffect* instanceOf(const void* handle) {
  if (!handle) return nullptr;
  return static_cast<ImageEffect*>(effectProperties(handle).propGetPointer(kOfxPropInstanceData, 0, false));
}

// Failures are ignored here, so a host without the property gives {0, 0}, overriding the {1, 1}
// default.
OfxPointD readScale(const PropertySet& in) {
  return {in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
          in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
}

// Elements 0 to 3 fill x1, y1, x2, y2 in order. Unlike the scale, a missing window throws.
OfxRectI readWindow(const PropertySet& in) {
  return {in.propGetInt(kOfxImageEffectPropRenderWindow, 0), in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
          in.propGetInt(kOfxImageEffectPropRenderWindow, 2), in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
}

// A missing or unrecognised field string maps to eFieldNone.
FieldEnum readField(const PropertySet& in) {
  const std::string field = in.propGetString(kOfxImageEffectPropFieldToRender, 0, false);
  if (field == kOfxImageFieldBoth) return eFieldBoth;
  if (field == kOfxImageFieldLower) return eFieldLower;
  if (field == kOfxImageFieldUpper) return eFieldUpper;
  if (field == kOfxImageFieldSingle) return eFieldSingle;
  if (field == kOfxImageFieldDoubled) return eFieldDoubled;
  return eFieldNone;
}

// Time is required and throws if absent; the other values fall back to 0, false or null. A GPU
// pointer is read only when its flag is on, so a disabled path always carries null.
RenderArguments readRenderArguments(const PropertySet& in) {
  RenderArguments args;
  args.time = in.propGetDouble(kOfxPropTime);
  args.renderScale = readScale(in);
  args.renderWindow = readWindow(in);
  args.fieldToRender = readField(in);
  args.sequentialRenderStatus = in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
  args.interactiveRenderStatus = in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
  // Hosts without GPU rendering do not have these properties: 0 then.
  args.isEnabledOpenCLRender = in.propGetInt(kOfxImageEffectPropOpenCLEnabled, 0, false) != 0;
  args.isEnabledCudaRender = in.propGetInt(kOfxImageEffectPropCudaEnabled, 0, false) != 0;
  args.isEnabledMetalRender = in.propGetInt(kOfxImageEffectPropMetalEnabled, 0, false) != 0;
  if (args.isEnabledOpenCLRender)
    args.pOpenCLCmdQ = in.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, 0, false);
  if (args.isEnabledCudaRender) args.pCudaStream = in.propGetPointer(kOfxImageEffectPropCudaStream, 0, false);
  if (args.isEnabledMetalRender)
    args.pMetalCmdQ = in.propGetPointer(kOfxImageEffectPropMetalCommandQueue, 0, false);
  return args;
}

// Anything other than plugin-edited or time, including a missing reason, counts as a user edit.
InstanceChangeReason readReason(const PropertySet& in) {
  const std::string reason = in.propGetString(kOfxPropChangeReason, 0, false);
  if (reason == kOfxChangePluginEdited) return eChangePluginEdit;
  if (reason == kOfxChangeTime) return eChangeTime;
  return eChangeUserEdit;
}

// An unrecognised context answers Unsupported without calling the factory. The descriptor, and
// every clip or parameter descriptor it hands out, lives only for this call.
OfxStatus describeInContext(PluginFactory& factory, const void* handle, const PropertySet& in) {
  const ContextEnum context = mapContextStringToEnum(in.propGetString(kOfxImageEffectPropContext));
  if (context == eContextNone) return kOfxStatErrUnsupported;
  ImageEffectDescriptor desc(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)));
  factory.describeInContext(desc, context);
  return kOfxStatOK;
}

// The pointer is stored in the effect's properties before ownership is released, so if that write
// throws, the unique_ptr deletes the instance. After that, the handle holds the instance until
// destroy-instance.
OfxStatus createInstance(PluginFactory& factory, const void* handle) {
  PropertySet props = effectProperties(handle);
  const ContextEnum context = mapContextStringToEnum(props.propGetString(kOfxImageEffectPropContext));
  std::unique_ptr<ImageEffect> instance(
      factory.createInstance(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), context));
  // A factory that returns null fails the action.
  if (!instance) return kOfxStatFailed;
  props.propSetPointer(kOfxPropInstanceData, instance.get());
  instance.release();
  return kOfxStatOK;
}

// identityTime starts at the requested time, so an override that only picks a clip passes that
// same frame through. A null clip names the simple source clip. If the effect is not an identity,
// ReplyDefault leaves the answer to the host.
OfxStatus isIdentity(ImageEffect& effect, const PropertySet& in, PropertySet& out) {
  IsIdentityArguments args;
  args.time = in.propGetDouble(kOfxPropTime);
  args.renderScale = readScale(in);
  args.renderWindow = readWindow(in);
  args.fieldToRender = readField(in);
  Clip* identityClip = nullptr;
  double identityTime = args.time;
  if (!effect.isIdentity(args, identityClip, identityTime)) return kOfxStatReplyDefault;
  out.propSetString(kOfxPropName, identityClip ? identityClip->name() : kOfxImageEffectSimpleSourceClipName);
  out.propSetDouble(kOfxPropTime, identityTime);
  return kOfxStatOK;
}

// Time is optional here and reads as 0 if absent, while type and name are required. Changes of any
// other type are accepted without a call.
OfxStatus instanceChanged(ImageEffect& effect, const PropertySet& in) {
  InstanceChangedArgs args;
  args.reason = readReason(in);
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = readScale(in);
  const std::string type = in.propGetString(kOfxPropType);
  const std::string name = in.propGetString(kOfxPropName);
  if (type == kOfxTypeParameter) effect.changedParam(args, name);
  else if (type == kOfxTypeClip) effect.changedClip(args, name);
  return kOfxStatOK;
}

// Actions on an instance; ReplyDefault for those the layer leaves to the host.
OfxStatus instanceAction(const std::string& action, const void* handle, const PropertySet& in, PropertySet& out) {
  // Any action not in this list returns ReplyDefault. Begin and end instance-changed are listed
  // but have no branch below, so they reach the final OK without calling the effect.
  static const char* const kInstanceActions[] = {
      kOfxActionDestroyInstance, kOfxImageEffectActionRender, kOfxImageEffectActionIsIdentity,
      kOfxActionInstanceChanged, kOfxActionBeginInstanceChanged, kOfxActionEndInstanceChanged,
      kOfxImageEffectActionBeginSequenceRender, kOfxImageEffectActionEndSequenceRender, kOfxActionPurgeCaches,
      kOfxActionSyncPrivateData, kOfxImageEffectActionGetClipPreferences};
  bool handled = false;
  for (const char* known : kInstanceActions) handled = handled || action == known;
  if (!handled) return kOfxStatReplyDefault;

  // Every listed action needs a live instance; without one the handle is reported bad.
  ImageEffect* effect = instanceOf(handle);
  if (!effect) return kOfxStatErrBadHandle;
  // The stored pointer is cleared after deletion, so a later action on the same handle finds null
  // and returns BadHandle.
  if (action == kOfxActionDestroyInstance) {
    delete effect;
    effectProperties(handle).propSetPointer(kOfxPropInstanceData, nullptr, 0, false);
  } else if (action == kOfxImageEffectActionRender) {
    effect->render(readRenderArguments(in));
  } else if (action == kOfxImageEffectActionIsIdentity) {
    return isIdentity(*effect, in, out);
  } else if (action == kOfxActionInstanceChanged) {
    return instanceChanged(*effect, in);
  } else if (action == kOfxImageEffectActionGetClipPreferences) {
    // Returns ReplyDefault when the effect set nothing, so the host keeps its own preferences.
    ClipPreferencesSetter setter(out);
    effect->getClipPreferences(setter);
    return setter.changedAnything() ? kOfxStatOK : kOfxStatReplyDefault;
  } else if (action == kOfxImageEffectActionBeginSequenceRender) {
    effect->beginSequenceRender();
  } else if (action == kOfxImageEffectActionEndSequenceRender) {
    effect->endSequenceRender();
  } else if (action == kOfxActionPurgeCaches) {
    effect->purgeCaches();
  } else if (action == kOfxActionSyncPrivateData) {
    effect->syncPrivateData();
  }
  return kOfxStatOK;
}

// in and out are taken by value because PropertySet only wraps a handle; the copies share the
// host's property sets.
OfxStatus dispatch(PluginFactory& factory, const std::string& action, const void* handle, PropertySet in,
                   PropertySet out) {
  // Load fails with MissingHostFeature before the factory's load runs when any of the property,
  // image-effect or parameter suites is absent.
  if (action == kOfxActionLoad) {
    const HostSuites& suites = hostSuites();
    if (!suites.property || !suites.imageEffect || !suites.parameter) return kOfxStatErrMissingHostFeature;
    factory.load();
    return kOfxStatOK;
  }
  if (action == kOfxActionUnload) {
    factory.unload();
    return kOfxStatOK;
  }
  if (action == kOfxActionDescribe) {
    // The descriptor wraps the host handle only for this call, and pointers from its define calls
    // die with it.
    ImageEffectDescriptor desc(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)));
    factory.describe(desc);
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionDescribeInContext) return describeInContext(factory, handle, in);
  if (action == kOfxActionCreateInstance) return createInstance(factory, handle);
  // Everything not matched above is handled as an instance action.
  return instanceAction(action, handle, in, out);
}

}  // namespace

namespace Private {

// The table is refreshed only on a lookup miss, so factories that appear later are still found; a
// second miss returns BadHandle.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, const std::string& uid) {
  try {
    if (!action) return kOfxStatErrBadHandle;
    PluginFactory* factory = findFactory(uid);
    if (!factory) {
      refreshPluginTable();
      factory = findFactory(uid);
    }
    if (!factory) return kOfxStatErrBadHandle;
    return dispatch(*factory, action, handle, PropertySet(inArgs), PropertySet(outArgs));
  } catch (const Exception::Suite& e) {
    Log::print("%s failed with %s", action, e.what());
    return e.status();
  } catch (const std::bad_alloc&) {
    Log::print("%s ran out of memory", action);
    return kOfxStatErrMemory;
  } catch (const Exception::PropertyUnknownToHost& e) {
    Log::print("%s: host lacks property %s", action, e.what());
    return kOfxStatErrMissingHostFeature;
  } catch (const Exception::HostInadequate& e) {
    Log::print("%s: %s", action, e.what());
    return kOfxStatErrMissingHostFeature;
  } catch (const std::exception& e) {
    Log::print("%s failed: %s", action, e.what());
    return kOfxStatFailed;
  } catch (...) {
    Log::print("%s failed with an unknown exception", action);
    return kOfxStatErrUnknown;
  }
}

}  // namespace Private

}  // namespace OFX

// Refreshes the table first, so the count includes every factory getPluginIDs now returns. Any
// exception reports zero plug-ins.
extern "C" OfxExport int OfxGetNumberOfPlugins(void) {
  try {
    OFX::refreshPluginTable();
    std::lock_guard<std::mutex> lock(OFX::s_tableMutex);
    return static_cast<int>(OFX::s_plugins.size());
  } catch (...) {
    return 0;
  }
}

extern "C" OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  try {
    OFX::refreshPluginTable();
    std::lock_guard<std::mutex> lock(OFX::s_tableMutex);
    // An out-of-range index returns null. Returned pointers stay valid because entries are never
    // removed.
    if (nth < 0 || static_cast<size_t>(nth) >= OFX::s_plugins.size()) return nullptr;
    return &OFX::s_plugins[static_cast<size_t>(nth)]->plugin;
  } catch (...) {
    return nullptr;
  }
}

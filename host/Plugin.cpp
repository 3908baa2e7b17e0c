/*
 * Wraps one plug-in's entry point. Construction hands over the host and sends load and describe,
 * and destruction sends unload. Context descriptors are made on demand by copying the main
 * descriptor and running describe-in-context. They are cached, so every instance of a context
 * shares one.
 */
#include "Plugin.h"

#include <algorithm>

#include "HostState.h"
#include "Instance.h"

namespace emulsa::host {

Plugin::Plugin(Bundle& bundle, PluginInfo info, OfxPlugin* raw) : bundle_(bundle), info_(std::move(info)), raw_(raw) {
  // The host is set before any action, so the plug-in can fetch suites during load.
  raw_->setHost(ofxHost());
  const OfxStatus loaded = action(kOfxActionLoad, nullptr);
  if (!succeeded(loaded))
    throw BundleError(BundleErrorKind::LoadActionFailed,
                      "plug-in " + info_.identifier + " failed to load (" + statusName(loaded) + ")");
  descriptor_ = std::make_unique<Effect>(false);
  defineEffectDescriptorProperties(descriptor_->props);
  descriptor_->props.setString(kOfxPluginPropFilePath, bundle_.path().string());
  const OfxStatus described = action(kOfxActionDescribe, descriptor_->handle());
  if (!succeeded(described)) {
    // A throwing constructor skips the destructor, so the unload matching the successful load is
    // sent here.
    action(kOfxActionUnload, nullptr);
    throw BundleError(BundleErrorKind::DescribeFailed,
                      "plug-in " + info_.identifier + " failed to describe itself (" + statusName(described) + ")");
  }
}

Plugin::~Plugin() { action(kOfxActionUnload, nullptr); }

OfxStatus Plugin::action(const char* name, const void* handle, PropertySet* inArgs, PropertySet* outArgs) {
  // A missing argument set reaches the plug-in as a null handle.
  return raw_->mainEntry(name, handle, inArgs ? inArgs->handle() : nullptr, outArgs ? outArgs->handle() : nullptr);
}

std::vector<std::string> Plugin::contexts() const {
  return descriptor_->props.getStrings(kOfxImageEffectPropSupportedContexts);
}

bool Plugin::supportsContext(const std::string& context) const {
  const auto all = contexts();
  return std::find(all.begin(), all.end(), context) != all.end();
}

const Effect& Plugin::contextDescriptor(const std::string& context) {
  auto it = contexts_.find(context);
  if (it != contexts_.end()) return *it->second;
  if (!supportsContext(context))
    throw HostError(kOfxStatErrUnsupported, "plug-in " + info_.identifier + " does not support the context " + context);
  auto effect = std::make_unique<Effect>(false);
  effect->props.merge(descriptor_->props);
  effect->props.defineString(kOfxImageEffectPropContext, {context});
  PropertySet inArgs;
  inArgs.defineString(kOfxImageEffectPropContext, {context});
  const OfxStatus st = action(kOfxImageEffectActionDescribeInContext, effect->handle(), &inArgs);
  // A failed description throws before caching, so a later call tries again.
  if (!succeeded(st))
    throw HostError(st, "plug-in " + info_.identifier + " failed to describe the context " + context + " (" +
                            statusName(st) + ")");
  // The map holds unique_ptrs, so returned references stay valid as more contexts are added.
  return *contexts_.emplace(context, std::move(effect)).first->second;
}

std::unique_ptr<Instance> Plugin::createInstance(const std::string& context) {
  const Effect& descriptor = contextDescriptor(context);
  return std::unique_ptr<Instance>(new Instance(*this, context, descriptor));
}

}  // namespace emulsa::host

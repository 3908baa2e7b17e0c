// One loaded and described image-effect plug-in of a bundle.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bundle.h"
#include "EffectObjects.h"

namespace emulsa::host {

// A failed action or a wrong request to an instance; status is the
// OpenFX status involved (kOfxStatErrValue for bad requests).
class HostError : public std::runtime_error {
 public:
  HostError(OfxStatus status, const std::string& message) : std::runtime_error(message), status_(status) {}
  OfxStatus status() const { return status_; }

 private:
  OfxStatus status_;
};

class Instance;

class Plugin {
 public:
  // Gives the plug-in the host, sends the load action and describes it.
  // Throws BundleError.
  Plugin(Bundle& bundle, PluginInfo info, OfxPlugin* raw);
  // Sends the unload action.
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const PluginInfo& info() const { return info_; }
  // The effect descriptor filled by the describe action.
  const Effect& descriptor() const { return *descriptor_; }
  std::vector<std::string> contexts() const;
  bool supportsContext(const std::string& context) const;
  // The descriptor of one context (described on first use). Throws
  // HostError for a context the plug-in does not support or whose
  // description fails.
  const Effect& contextDescriptor(const std::string& context);
  // Creates an instance; throws HostError when the action fails.
  std::unique_ptr<Instance> createInstance(const std::string& context = kOfxImageEffectContextFilter);

  OfxStatus action(const char* name, const void* handle, PropertySet* inArgs = nullptr, PropertySet* outArgs = nullptr);
  Bundle& bundle() { return bundle_; }

 private:
  Bundle& bundle_;
  PluginInfo info_;
  OfxPlugin* raw_;
  std::unique_ptr<Effect> descriptor_;
  std::map<std::string, std::unique_ptr<Effect>> contexts_;
};

// True for the statuses that mean an action went well or was left to the
// host's default.
inline bool succeeded(OfxStatus status) { return status == kOfxStatOK || status == kOfxStatReplyDefault; }

}  // namespace emulsa::host

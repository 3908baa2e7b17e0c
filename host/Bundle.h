// Loading OpenFX bundles. A bundle is a directory "X.ofx.bundle" whose
// Contents/Linux-x86-64/X.ofx is a shared object exporting
// OfxGetNumberOfPlugins and OfxGetPlugin.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ofx_api.h"

namespace emulsa::host {

enum class BundleErrorKind {
  NotFound,
  NotADirectory,
  NotABundle,
  MissingBinary,
  LoadFailed,
  MissingEntryPoints,
  NoPlugins,
  NullPlugin,
  WrongApi,
  WrongApiVersion,
  UnknownPlugin,
  LoadActionFailed,
  DescribeFailed,
};

const char* bundleErrorKindName(BundleErrorKind kind);

class BundleError : public std::runtime_error {
 public:
  BundleError(BundleErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  BundleErrorKind kind() const { return kind_; }

 private:
  BundleErrorKind kind_;
};

struct PluginInfo {
  std::string identifier;
  unsigned versionMajor = 0;
  unsigned versionMinor = 0;
  int index = 0;  // position in the bundle
};

// A version asked for: a major version, or a major and minor version.
struct VersionWanted {
  unsigned major = 0;
  std::optional<unsigned> minor;
};

class Plugin;

class Bundle : public std::enable_shared_from_this<Bundle> {
 public:
  // Opens the bundle and checks its plug-ins; plug-ins of another API or
  // API version are skipped, and a bundle left with none is an error.
  // Throws BundleError.
  static std::shared_ptr<Bundle> open(const std::filesystem::path& bundleDir);
  // Sends the unload action to every loaded plug-in, then closes the library.
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& binaryPath() const { return binary_; }
  const std::vector<PluginInfo>& plugins() const { return infos_; }
  // Why the plug-ins that were skipped (another API, a null entry) are.
  const std::vector<BundleError>& skipped() const { return skipped_; }

  // The plug-in with this identifier (the first one's when empty), loaded
  // and described on first use: of several versions, the highest, or the
  // highest of those `version` matches. Throws BundleError.
  Plugin& plugin(const std::string& identifier = {}, const std::optional<VersionWanted>& version = {});
  // The plug-in plugins()[i], loaded and described on first use.
  Plugin& pluginAt(size_t i);

 private:
  Bundle() = default;

  std::filesystem::path path_;
  std::filesystem::path binary_;
  void* library_ = nullptr;
  std::vector<PluginInfo> infos_;
  std::vector<OfxPlugin*> raw_;  // parallel to infos_
  std::vector<std::unique_ptr<Plugin>> loaded_;
  std::vector<BundleError> skipped_;
};

}  // namespace emulsa::host

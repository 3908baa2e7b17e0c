/*
 * Opens an OpenFX bundle directory, loads its Linux x86-64 binary with dlopen and lists the
 * plug-ins it exports, keeping the usable ones and recording why the others were skipped. infos_
 * and raw_ are filled in parallel. plugin chooses an entry by identifier and optional version, and
 * pluginAt builds its Plugin once and keeps it in loaded_. Each problem is thrown as a BundleError
 * carrying a kind.
 */
#include "Bundle.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "HostState.h"
#include "Plugin.h"

namespace emulsa::host {

const char* bundleErrorKindName(BundleErrorKind kind) {
  switch (kind) {
    case BundleErrorKind::NotFound: return "not found";
    case BundleErrorKind::NotADirectory: return "not a directory";
    case BundleErrorKind::NotABundle: return "not a bundle";
    case BundleErrorKind::MissingBinary: return "missing binary";
    case BundleErrorKind::LoadFailed: return "load failed";
    case BundleErrorKind::MissingEntryPoints: return "missing entry points";
    case BundleErrorKind::NoPlugins: return "no plug-ins";
    case BundleErrorKind::NullPlugin: return "null plug-in";
    case BundleErrorKind::WrongApi: return "wrong API";
    case BundleErrorKind::WrongApiVersion: return "wrong API version";
    case BundleErrorKind::UnknownPlugin: return "unknown plug-in";
    case BundleErrorKind::LoadActionFailed: return "load action failed";
    case BundleErrorKind::DescribeFailed: return "describe failed";
  }
  return "?";
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kBundleSuffix = ".ofx.bundle";

// The match must be strictly longer, so a directory named just ".ofx.bundle" is rejected;
// "Grain.ofx.bundle" gives the stem "Grain".
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

[[noreturn]] void fail(BundleErrorKind kind, const std::string& message) { throw BundleError(kind, message); }

using CountFn = int (*)();
using GetFn = OfxPlugin* (*)(int);

}  // namespace

std::shared_ptr<Bundle> Bundle::open(const fs::path& bundleDir) {
  // With ec the checks do not throw; a filesystem error reads as false and is reported as
  // whichever check fails first.
  std::error_code ec;
  const std::string shown = bundleDir.string();
  if (!fs::exists(bundleDir, ec)) fail(BundleErrorKind::NotFound, "bundle not found: " + shown);
  if (!fs::is_directory(bundleDir, ec))
    fail(BundleErrorKind::NotADirectory, "not a directory (a bundle is a directory X.ofx.bundle): " + shown);
  // A trailing slash leaves an empty file name; the parent has the real one.
  fs::path dir = bundleDir.filename().empty() ? bundleDir.parent_path() : bundleDir;
  const std::string name = dir.filename().string();
  if (!endsWith(name, kBundleSuffix))
    fail(BundleErrorKind::NotABundle, "not an OpenFX bundle (name must end in .ofx.bundle): " + shown);
  const std::string stem = name.substr(0, name.size() - std::strlen(kBundleSuffix));
  // For "/p/Grain.ofx.bundle/", dir is "/p/Grain.ofx.bundle" and the binary is
  // "/p/Grain.ofx.bundle/Contents/Linux-x86-64/Grain.ofx".
  const fs::path binary = dir / "Contents" / "Linux-x86-64" / (stem + ".ofx");
  if (!fs::is_regular_file(binary, ec))
    fail(BundleErrorKind::MissingBinary, "bundle has no binary " + binary.string());

  // From here each fail unwinds this shared_ptr, so ~Bundle closes a library that is already open.
  std::shared_ptr<Bundle> bundle(new Bundle);
  bundle->path_ = dir;
  bundle->binary_ = binary;
  // This clears any pending error, so the message read after a failed dlopen belongs to that call.
  dlerror();
  // Symbols are bound when first called, as hosts do: code a command-line
  // host never reaches (drawing interacts with OpenGL) must not stop the
  // bundle from loading.
  bundle->library_ = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!bundle->library_) {
    const char* why = dlerror();
    fail(BundleErrorKind::LoadFailed, "cannot load " + binary.string() + ": " + (why ? why : "unknown error"));
  }
  // Looked up in this handle only, since RTLD_LOCAL keeps the library's symbols out of the global
  // scope.
  auto count = reinterpret_cast<CountFn>(dlsym(bundle->library_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<GetFn>(dlsym(bundle->library_, "OfxGetPlugin"));
  if (!count || !get)
    fail(BundleErrorKind::MissingEntryPoints,
         binary.string() + " does not export OfxGetNumberOfPlugins and OfxGetPlugin");
  const int n = count();
  if (n <= 0) fail(BundleErrorKind::NoPlugins, binary.string() + " contains no plug-ins");

  // Remember why the first unusable plug-in was skipped, to report it if
  // none is usable.
  std::unique_ptr<BundleError> firstProblem;
  for (int i = 0; i < n; ++i) {
    OfxPlugin* p = get(i);
    std::unique_ptr<BundleError> problem;
    // The checks run in order and keep only a plug-in's first problem; an incomplete entry is not
    // inspected further, because its identifier may be null.
    if (!p || !p->mainEntry || !p->setHost || !p->pluginIdentifier) {
      problem = std::make_unique<BundleError>(
          BundleErrorKind::NullPlugin, "plug-in " + std::to_string(i) + " of " + binary.string() + " is null or incomplete");
    } else if (!p->pluginApi || std::strcmp(p->pluginApi, kOfxImageEffectPluginApi) != 0) {
      problem = std::make_unique<BundleError>(
          BundleErrorKind::WrongApi, std::string("plug-in ") + p->pluginIdentifier + " has API \"" +
                                         (p->pluginApi ? p->pluginApi : "(null)") + "\", expected " +
                                         kOfxImageEffectPluginApi);
    } else if (p->apiVersion != kOfxImageEffectPluginApiVersion) {
      problem = std::make_unique<BundleError>(
          BundleErrorKind::WrongApiVersion, std::string("plug-in ") + p->pluginIdentifier + " has API version " +
                                                std::to_string(p->apiVersion) + ", expected 1");
    }
    if (problem) {
      bundle->skipped_.push_back(*problem);
      if (!firstProblem) firstProblem = std::move(problem);
      continue;
    }
    // index keeps the position in the binary, which differs from the position in infos_ once a
    // plug-in is skipped: with plug-in 0 skipped, infos_[0] has index 1.
    bundle->infos_.push_back({p->pluginIdentifier, p->pluginVersionMajor, p->pluginVersionMinor, i});
    bundle->raw_.push_back(p);
  }
  // n is positive and every skip sets firstProblem, so it is non-null whenever nothing was kept.
  if (bundle->infos_.empty()) throw *firstProblem;
  return bundle;
}

Bundle::~Bundle() {
  // Plug-ins unload in reverse order of loading.
  while (!loaded_.empty()) loaded_.pop_back();
  if (library_) dlclose(library_);
}

Plugin& Bundle::plugin(const std::string& identifier, const std::optional<VersionWanted>& version) {
  // An empty identifier means the first usable plug-in's identifier.
  const std::string wanted = identifier.empty() ? infos_.front().identifier : identifier;
  const auto versionText = [](const PluginInfo& info) {
    return std::to_string(info.versionMajor) + "." + std::to_string(info.versionMinor);
  };
  // infos_.size() marks that no entry has been chosen yet; versions collects every version of the
  // identifier for the error messages.
  size_t which = infos_.size();
  std::string versions;
  for (size_t i = 0; i < infos_.size(); ++i) {
    const PluginInfo& info = infos_[i];
    if (info.identifier != wanted) continue;
    versions += (versions.empty() ? "" : ", ") + versionText(info);
    const bool matches = !version || (info.versionMajor == version->major &&
                                      (!version->minor || info.versionMinor == *version->minor));
    // This keeps the highest major.minor among the matches: with 1.2, 1.5 and 2.0 listed, asking
    // for 1 gives 1.5 and asking for nothing gives 2.0.
    const bool higher = which == infos_.size() || info.versionMajor > infos_[which].versionMajor ||
                        (info.versionMajor == infos_[which].versionMajor && info.versionMinor > infos_[which].versionMinor);
    if (matches && higher) which = i;
  }
  // No entry has this identifier at all, and the message lists each distinct identifier once.
  if (versions.empty()) {
    std::vector<std::string> identifiers;
    std::string known;
    for (const auto& info : infos_) {
      if (std::find(identifiers.begin(), identifiers.end(), info.identifier) != identifiers.end()) continue;
      identifiers.push_back(info.identifier);
      known += (known.empty() ? "" : ", ") + info.identifier;
    }
    fail(BundleErrorKind::UnknownPlugin, "no plug-in " + wanted + " in " + path_.string() + " (it has " + known + ")");
  }
  // The identifier exists but no version matched, which can only happen when a version was asked
  // for, so version is set here.
  if (which == infos_.size()) {
    std::string asked = std::to_string(version->major);  // (built in steps: GCC 12 misreads "." + string)
    if (version->minor) asked.append(".").append(std::to_string(*version->minor));
    fail(BundleErrorKind::UnknownPlugin, "no version " + asked + " of plug-in " + wanted + " in " + path_.string() +
                                             " (it has " + versions + ")");
  }
  return pluginAt(which);
}

Plugin& Bundle::pluginAt(size_t which) {
  // Entries are matched by the binary's index, so each plug-in gets one Plugin for the Bundle's
  // lifetime; references stay valid as loaded_ grows because the objects live behind unique_ptr.
  for (auto& p : loaded_)
    if (p->info().index == infos_.at(which).index) return *p;
  loaded_.push_back(std::make_unique<Plugin>(*this, infos_[which], raw_[which]));
  return *loaded_.back();
}

}  // namespace emulsa::host

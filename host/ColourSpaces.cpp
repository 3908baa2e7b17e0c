/*
 * Loads an OpenColorIO config under a memory limit and a file-type check, and converts RGBA float
 * pixels between its colour spaces or into another config's. The constructor reads the config text
 * itself, graphs the references between the config's objects with References, refuses a cycle or a
 * non-regular file, then validates. Before each conversion admit walks that graph from the two
 * spaces and totals the files it reaches, refusing when the total, times kColourLoadFactor,
 * exceeds the limit. Only then is a CPU processor built, cached under a key and guarded by the
 * shared mutex. Two configs are joined through their interchange roles.
 */
#include "ColourSpaces.h"

#include <OpenColorIO/OpenColorIO.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "Cli.h"
#include "LibraryMessages.h"

namespace emulsa::host {
namespace {

namespace OCIO = OCIO_NAMESPACE;
namespace fs = std::filesystem;

// Example: "A.EXR" gives ".exr"; a path with no extension gives "".
std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A missing or unreadable path reads as "not a file" instead of throwing.
bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

// The order is: an explicit path, then a non-empty OCIO variable, then the search beside the
// bundle.
std::string findColourConfig(const std::string& explicitConfig, const std::string& bundlePath) {
  if (!explicitConfig.empty()) return explicitConfig;
  if (const char* env = std::getenv("OCIO"); env && *env) return env;
  return findBundleConfig(bundlePath);
}

std::string findBundleConfig(const std::string& bundlePath) {
  // ORVA-Emulsa.ofx.bundle -> ORVA-Emulsa.ocio beside it.
  fs::path bundle = fs::path(bundlePath).lexically_normal();
  // lexically_normal keeps a trailing separator, which leaves the filename empty; the parent is
  // then the bundle itself.
  if (bundle.filename().empty()) bundle = bundle.parent_path();  // a trailing slash
  std::string stem = bundle.filename().string();
  // The stem is cut at its first dot: "ORVA-Emulsa.ofx.bundle" becomes "ORVA-Emulsa".
  if (const size_t dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
  const fs::path beside = bundle.parent_path() / (stem + ".ocio") / "config.ocio";
  // An empty stem, as for a name starting with a dot, skips this candidate.
  if (!stem.empty() && isFile(beside)) return beside.string();
#ifdef EMULSA_INSTALLED_PLUGINS
  // The config installed with emulsa, relative to the program: any install prefix.
  std::error_code ec;
  // On failure ec is set and the candidate built from the empty path is skipped at the check
  // below.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  const fs::path withProgram =
      (program.parent_path() / EMULSA_INSTALLED_PLUGINS / "ORVA-Emulsa.ocio" / "config.ocio").lexically_normal();
  if (!ec && isFile(withProgram)) return withProgram.string();
#endif
#ifdef EMULSA_DEFAULT_OCIO_CONFIG
  if (isFile(EMULSA_DEFAULT_OCIO_CONFIG)) return EMULSA_DEFAULT_OCIO_CONFIG;
#endif
  const fs::path installed = "/usr/OFX/Plugins/ORVA-Emulsa.ocio/config.ocio";
  // Empty when no candidate exists.
  return isFile(installed) ? installed.string() : std::string();
}

bool holdsDisplayValues(const std::string& path, bool floatPixels) {
  const std::string ext = lowerExtension(path);
  // Example: an 8-bit "a.png" is true. "a.exr" is always false, and float pixels are false for any
  // extension.
  return !floatPixels && ext != ".dpx" && ext != ".cin" && ext != ".exr";
}

// A file a FileTransform names, as found before the library reads it.
struct ColourFile {
  std::string path;
  // From st_size when the constructor stats the file; admit adds these bytes.
  uint64_t bytes = 0;
  // Device and inode, so two paths to one file are counted once in admit.
  std::pair<dev_t, ino_t> id;
};

struct ColourSpaces::Impl {
  OCIO::ConstConfigRcPtr config;
  // The whole byte budget; the config text and the admitted files, times kColourLoadFactor, must
  // fit it.
  uint64_t memoryLimit = 0;
  // Size of the config text read by readConfigFile.
  uint64_t configBytes = 0;
  // The config's objects ("colour space 'X'", "look 'Y'", ...), what each
  // refers to and the files its own transforms name.
  std::map<std::string, std::vector<std::string>> edges;
  std::map<std::string, std::vector<ColourFile>> files;
  // What the conversions asked for so far may load: every object reachable
  // from their colour spaces, and the files of those.
  std::mutex mutex;
  std::set<std::string> admitted;
  std::set<std::pair<dev_t, ino_t>> admittedFiles;
  // Bytes of the admitted files, without the config text.
  uint64_t admittedBytes = 0;
  // Processors made so far, by source, destination and the other config
  // (empty within this one): a sequence builds each once.
  std::map<std::string, OCIO::ConstCPUProcessorRcPtr> processors;
};

namespace {

// Rounds up to whole MiB: 1 byte gives "1 MiB" and 0 gives "0 MiB".
std::string mebibytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// The config file's text, read without blocking on a pipe and without
// reading more than limit bytes from anything.
std::string readConfigFile(const std::string& path, uint64_t limit) {
  const auto refuse = [&](const std::string& why) {
    throw UsageError("cannot use the colour config " + path + ": " + why);
  };
  // O_NONBLOCK keeps opening a FIFO with no writer from blocking; fstat below then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) refuse(std::strerror(errno));
  std::string text;
  try {
    struct stat st {};
    if (fstat(fd, &st) != 0) refuse(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) refuse("it is a directory");
    if (!S_ISREG(st.st_mode)) refuse("not a regular file (a pipe, device or socket is never read)");
    // The stat size refuses early, and the running size in the loop still bounds a file that grows
    // while it is read.
    if (uint64_t(st.st_size) > limit)
      refuse(std::to_string(st.st_size) + " bytes, more than the " + mebibytes(limit) + " a config may have");
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) refuse(std::strerror(errno));
      if (n == 0) break;
      text.append(buffer, size_t(n));
      if (text.size() > limit) refuse("more than the " + mebibytes(limit) + " a config may have");
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return text;
}

// References and objectNamed must build names in this one form, or the edges and admit's lookups
// would not meet.
std::string colourSpaceNode(const std::string& name) { return "colour space '" + name + "'"; }

// The object a colour space (or a role or alias of one) or a named
// transform is, as the reference graph names it; empty when the name is
// neither (OpenColorIO reports it where it matters).
std::string objectNamed(const OCIO::Config& config, const char* name) {
  if (!name || !*name) return {};
  // getColorSpace resolves roles and aliases, so every name of one space maps to one node under
  // its canonical name.
  if (const OCIO::ConstColorSpaceRcPtr space = config.getColorSpace(name)) return colourSpaceNode(space->getName());
  if (const OCIO::ConstNamedTransformRcPtr named = config.getNamedTransform(name))
    return "named transform '" + std::string(named->getName()) + "'";
  return {};
}

// What a config's objects refer to: colour spaces, named transforms, looks
// and view transforms refer to each other through their transforms, and to
// files through FileTransforms. OpenColorIO follows these references
// recursively while it builds a processor; a cycle makes it recurse until
// the stack overflows, so cycles are found here first.
class References {
 public:
  explicit References(const OCIO::Config& config) : config_(config) {
    using OCIO::SEARCH_REFERENCE_SPACE_ALL;
    // All reference spaces and inactive spaces too, so references held by inactive spaces are
    // graphed as well.
    for (int i = 0; i < config.getNumColorSpaces(SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL); ++i) {
      const char* name = config.getColorSpaceNameByIndex(SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL, i);
      const OCIO::ConstColorSpaceRcPtr space = name ? config.getColorSpace(name) : nullptr;
      if (!space) continue;
      const std::string node = colourSpaceNode(space->getName());
      add(node, space->getTransform(OCIO::COLORSPACE_DIR_TO_REFERENCE));
      add(node, space->getTransform(OCIO::COLORSPACE_DIR_FROM_REFERENCE));
    }
    for (int i = 0; i < config.getNumNamedTransforms(OCIO::NAMEDTRANSFORM_ALL); ++i) {
      const char* name = config.getNamedTransformNameByIndex(OCIO::NAMEDTRANSFORM_ALL, i);
      const OCIO::ConstNamedTransformRcPtr named = name ? config.getNamedTransform(name) : nullptr;
      if (!named) continue;
      const std::string node = "named transform '" + std::string(named->getName()) + "'";
      add(node, named->getTransform(OCIO::TRANSFORM_DIR_FORWARD));
      add(node, named->getTransform(OCIO::TRANSFORM_DIR_INVERSE));
    }
    for (int i = 0; i < config.getNumLooks(); ++i) {
      const char* name = config.getLookNameByIndex(i);
      const OCIO::ConstLookRcPtr look = name ? config.getLook(name) : nullptr;
      if (!look) continue;
      const std::string node = "look '" + std::string(look->getName()) + "'";
      // The process space a look is applied in is a reference of the look.
      if (const char* process = look->getProcessSpace(); process && *process) refer(node, colourOrNamed(process));
      add(node, look->getTransform());
      add(node, look->getInverseTransform());
    }
    for (int i = 0; i < config.getNumViewTransforms(); ++i) {
      const char* name = config.getViewTransformNameByIndex(i);
      const OCIO::ConstViewTransformRcPtr view = name ? config.getViewTransform(name) : nullptr;
      if (!view) continue;
      const std::string node = "view transform '" + std::string(view->getName()) + "'";
      add(node, view->getTransform(OCIO::VIEWTRANSFORM_DIR_TO_REFERENCE));
      add(node, view->getTransform(OCIO::VIEWTRANSFORM_DIR_FROM_REFERENCE));
    }
  }

  // The first cycle found, as "a -> b -> a"; empty when there is none.
  // Depth first without recursion: a config may chain many objects.
  std::string cycle() const {
    // Three states: OnPath marks nodes on the current path, and Done marks nodes fully explored
    // without a cycle. Each path entry holds a node and the index of its next edge. Example: with
    // a->b and b->a, the path is [a,b]; b's edge reaches a while a is OnPath, giving "a -> b ->
    // a".
    enum class State { Unseen, OnPath, Done };
    std::map<std::string, State> state;
    for (const auto& [start, unused] : edges_) {
      // operator[] inserts Unseen for a node not yet visited.
      if (state[start] != State::Unseen) continue;
      std::vector<std::pair<std::string, size_t>> path{{start, 0}};
      state[start] = State::OnPath;
      while (!path.empty()) {
        auto& [node, next] = path.back();
        const auto found = edges_.find(node);
        // A node without an entry, or with every edge followed, is finished and popped.
        if (found == edges_.end() || next >= found->second.size()) {
          state[node] = State::Done;
          path.pop_back();
          continue;
        }
        // target is copied, and next advanced, before emplace_back may reallocate path and
        // invalidate node and next.
        const std::string target = found->second[next++];
        State& s = state[target];
        if (s == State::OnPath) {
          std::string text;
          bool inCycle = false;
          // The text starts where target sits on the path, so nodes leading into the cycle are
          // left out.
          for (const auto& step : path) {
            inCycle = inCycle || step.first == target;
            if (inCycle) text += step.first + " -> ";
          }
          return text + target;
        }
        // Done nodes are not entered again; their subgraphs held no cycle.
        if (s == State::Unseen) {
          s = State::OnPath;
          path.emplace_back(target, 0);
        }
      }
    }
    return {};
  }

  // Every file a FileTransform names, with the object naming it.
  const std::vector<std::pair<std::string, std::string>>& files() const { return files_; }
  const std::map<std::string, std::vector<std::string>>& edges() const { return edges_; }

  std::string colourOrNamed(const char* name) const { return objectNamed(config_, name); }

 private:
  // An empty target, a name that is neither a colour space nor a named transform, adds no edge.
  void refer(const std::string& from, const std::string& to) {
    if (!to.empty()) edges_[from].push_back(to);
  }

  // Looks as a look list names them: "+a, -b" or alternatives "a|b".
  void referLooks(const std::string& from, const char* looks) {
    // Separators are ',', ':' and '|'. A '+', '-' or space before a name is skipped, and trailing
    // spaces are trimmed. Example: "+grade, -film|alt" refers to grade, film and alt. Names that
    // no look has add no edge.
    if (!looks) return;
    std::string name;
    const auto flush = [&] {
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      if (!name.empty())
        if (const OCIO::ConstLookRcPtr look = config_.getLook(name.c_str()))
          refer(from, "look '" + std::string(look->getName()) + "'");
      name.clear();
    };
    for (const char* c = looks; *c; ++c) {
      if (*c == ',' || *c == ':' || *c == '|') {
        flush();
      } else if (name.empty() && (*c == '+' || *c == '-' || std::isspace(static_cast<unsigned char>(*c)))) {
        continue;
      } else {
        name += *c;
      }
    }
    flush();
  }

  // The references of a transform and of the transforms it groups (without
  // recursion: groups may nest deeply).
  void add(const std::string& from, const OCIO::ConstTransformRcPtr& root) {
    // Every object gets a node even when it refers to nothing, so it appears in edges and in
    // cycle's walk.
    edges_.try_emplace(from);
    std::vector<OCIO::ConstTransformRcPtr> pending{root};
    while (!pending.empty()) {
      const OCIO::ConstTransformRcPtr t = pending.back();
      pending.pop_back();
      if (!t) continue;
      switch (t->getTransformType()) {
        // Children go onto the pending stack instead of a recursive call.
        case OCIO::TRANSFORM_TYPE_GROUP: {
          const auto group = OCIO::DynamicPtrCast<const OCIO::GroupTransform>(t);
          for (int i = 0; group && i < group->getNumTransforms(); ++i) pending.push_back(group->getTransform(i));
          break;
        }
        case OCIO::TRANSFORM_TYPE_COLORSPACE: {
          const auto cs = OCIO::DynamicPtrCast<const OCIO::ColorSpaceTransform>(t);
          if (!cs) break;
          refer(from, colourOrNamed(cs->getSrc()));
          refer(from, colourOrNamed(cs->getDst()));
          break;
        }
        case OCIO::TRANSFORM_TYPE_LOOK: {
          const auto look = OCIO::DynamicPtrCast<const OCIO::LookTransform>(t);
          if (!look) break;
          refer(from, colourOrNamed(look->getSrc()));
          refer(from, colourOrNamed(look->getDst()));
          referLooks(from, look->getLooks());
          break;
        }
        case OCIO::TRANSFORM_TYPE_DISPLAY_VIEW: {
          const auto dv = OCIO::DynamicPtrCast<const OCIO::DisplayViewTransform>(t);
          if (!dv) break;
          refer(from, colourOrNamed(dv->getSrc()));
          const char* display = dv->getDisplay();
          const char* view = dv->getView();
          if (!display || !view) break;
          std::string space = config_.getDisplayViewColorSpaceName(display, view);
          // A view whose colour space is given as this marker uses the colour space named like the
          // display.
          if (space == "<USE_DISPLAY_NAME>") space = display;
          refer(from, colourOrNamed(space.c_str()));
          if (const char* vt = config_.getDisplayViewTransformName(display, view); vt && *vt)
            if (config_.getViewTransform(vt)) refer(from, "view transform '" + std::string(vt) + "'");
          referLooks(from, config_.getDisplayViewLooks(display, view));
          break;
        }
        // Files become no edges; their paths are resolved and checked by the constructor.
        case OCIO::TRANSFORM_TYPE_FILE: {
          const auto file = OCIO::DynamicPtrCast<const OCIO::FileTransform>(t);
          if (file && file->getSrc() && *file->getSrc()) files_.emplace_back(file->getSrc(), from);
          break;
        }
        default:
          break;
      }
    }
  }

  const OCIO::Config& config_;
  std::map<std::string, std::vector<std::string>> edges_;
  std::vector<std::pair<std::string, std::string>> files_;
};

}  // namespace

ColourSpaces::ColourSpaces(const std::string& configPath, uint64_t memoryLimit)
    : impl_(std::make_unique<Impl>()), path_(configPath) {
  const auto refuse = [&](const std::string& why) {
    throw UsageError("cannot use the colour config " + configPath + ": " + why);
  };
  // The config is read to at most the smaller of kColourConfigMaxBytes and memoryLimit /
  // kColourLoadFactor, so its loading alone fits the limit.
  const std::string text = readConfigFile(configPath, std::min(kColourConfigMaxBytes, memoryLimit / kColourLoadFactor));
  impl_->memoryLimit = memoryLimit;
  impl_->configBytes = text.size();
  // The library's stderr output is captured while it parses; take() is called on both the failing
  // and the succeeding path.
  CapturedStderr library;
  try {
    // Read from the text (a pipe or device never reaches the library), with
    // the config's own folder for its relative paths, as when read from the
    // file itself.
    std::istringstream stream(text);
    // The editable copy lets the working directory be set to the config's absolute folder.
    const OCIO::ConfigRcPtr config = OCIO::Config::CreateFromStream(stream)->createEditableCopy();
    config->setWorkingDir(fs::absolute(configPath).lexically_normal().parent_path().string().c_str());
    impl_->config = config;
  } catch (const OCIO::Exception& e) {
    library.take();
    refuse(oneLine(e.what()));
  }
  library.take();

  // The cycle check comes before validate() and before any processor is built.
  const References references(*impl_->config);
  if (const std::string cycle = references.cycle(); !cycle.empty())
    refuse("reference cycle " + cycle + " (each refers to the next; OpenColorIO would recurse without end)");
  impl_->edges = references.edges();
  // Every file a transform names is looked at before the library can open
  // it: a regular file, never a pipe or a device. Files that cannot be found
  // are left to the library, which reports them when they are used.
  const OCIO::ConstContextRcPtr context = impl_->config->getCurrentContext();
  // A source that does not resolve or stat is skipped. A file named by several owners is recorded
  // under each of them, and admit counts it once by its id.
  for (const auto& [src, owner] : references.files()) {
    std::string resolved;
    try {
      resolved = context->resolveFileLocation(src.c_str());
    } catch (const OCIO::Exception&) {
      continue;
    }
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode))
      refuse("the file " + resolved + " of " + owner +
             " is not a regular file (a pipe, device or socket is never read)");
    impl_->files[owner].push_back({resolved, uint64_t(st.st_size), {st.st_dev, st.st_ino}});
  }

  // Validation runs last, after the references and files pass their checks.
  CapturedStderr validating;
  try {
    impl_->config->validate();
  } catch (const OCIO::Exception& e) {
    validating.take();
    refuse(oneLine(e.what()));
  }
  validating.take();
}

uint64_t ColourSpaces::loadBytes() const {
  std::lock_guard lock(impl_->mutex);
  // Locked, since admit may change admittedBytes from another thread.
  return (impl_->configBytes + impl_->admittedBytes) * kColourLoadFactor;
}

// Names that are not colour spaces or named transforms are ignored, as are those already admitted.
// The walk works on copies of the admitted state, so a refusal leaves that state unchanged and a
// later, smaller conversion can still be admitted.
void ColourSpaces::admit(const std::vector<std::string>& names) const {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  std::vector<std::string> pending;
  for (const std::string& name : names)
    if (const std::string node = objectNamed(*d.config, name.c_str()); !node.empty() && !d.admitted.count(node))
      pending.push_back(node);
  if (pending.empty()) return;
  // Everything reachable from the names, and the files of it.
  std::set<std::string> reached(d.admitted);
  std::set<std::pair<dev_t, ino_t>> files(d.admittedFiles);
  // Starting from admittedBytes makes the limit cumulative over every conversion admitted so far.
  uint64_t bytes = d.admittedBytes;
  std::string largest;
  uint64_t largestBytes = 0;
  while (!pending.empty()) {
    const std::string node = pending.back();
    pending.pop_back();
    if (!reached.insert(node).second) continue;
    if (const auto f = d.files.find(node); f != d.files.end())
      for (const ColourFile& file : f->second)
        if (files.insert(file.id).second) {
          bytes += file.bytes;
          // With >=, a tie in size goes to the file met later.
          if (file.bytes >= largestBytes) largestBytes = file.bytes, largest = file.path;
        }
    if (const auto e = d.edges.find(node); e != d.edges.end())
      for (const std::string& next : e->second)
        if (!reached.count(next)) pending.push_back(next);
  }
  // The config text is counted together with the files.
  const uint64_t needed = (d.configBytes + bytes) * kColourLoadFactor;
  if (needed > d.memoryLimit) {
    std::vector<std::string> unique;
    for (const std::string& name : names)
      if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(name);
    std::string spaces;
    for (size_t i = 0; i < unique.size(); ++i)
      spaces += (i == 0 ? "" : i + 1 == unique.size() ? " and " : ", ") + unique[i];
    throw UsageError("cannot use the colour config " + path_ + ": converting between " + spaces +
                     " reads it and LUT files of " + mebibytes(d.configBytes + bytes) + " in all (the largest " +
                     largest + "), which OpenColorIO may need up to " + mebibytes(needed) +
                     " to load, more than the memory limit of " + mebibytes(d.memoryLimit) + " (see --memory-limit)");
  }
  d.admitted = std::move(reached);
  d.admittedFiles = std::move(files);
  d.admittedBytes = bytes;
}

ColourSpaces::~ColourSpaces() = default;

std::string ColourSpaces::find(const std::string& name) const {
  // An empty or unknown name gives an empty result.
  if (name.empty()) return {};
  // Roles and aliases resolve to the colour space they stand for.
  const OCIO::ConstColorSpaceRcPtr space = impl_->config->getColorSpace(name.c_str());
  return space ? space->getName() : std::string();
}

// Empty when the config has no default display, that display has no default view, or the view goes
// through a view transform.
std::string ColourSpaces::defaultViewSpace() const {
  const char* display = impl_->config->getDefaultDisplay();
  if (!display || !*display) return {};
  const char* view = impl_->config->getDefaultView(display);
  if (!view || !*view) return {};
  const char* space = impl_->config->getDisplayViewColorSpaceName(display, view);
  // A view through a view transform onto a display colour space is not one
  // conversion between two colour spaces.
  const char* transform = impl_->config->getDisplayViewTransformName(display, view);
  if (!space || (transform && *transform)) return {};
  return find(space);
}

bool ColourSpaces::displayReferred(const std::string& name) const {
  const OCIO::ConstColorSpaceRcPtr space = impl_->config->getColorSpace(name.c_str());
  if (!space) return false;
  const std::string encoding = space->getEncoding();
  // Display-referred when the encoding is a video one or the space uses the display reference
  // space.
  return encoding == "sdr-video" || encoding == "hdr-video" ||
         space->getReferenceSpaceType() == OCIO::REFERENCE_SPACE_DISPLAY;
}

std::string ColourSpaces::require(const std::string& name, const char* what) const {
  if (std::string found = find(name); !found.empty()) return found;
  std::string known;
  // The error lists the names the config gives by index.
  for (int i = 0; i < impl_->config->getNumColorSpaces(); ++i)
    known += std::string(known.empty() ? "" : ", ") + impl_->config->getColorSpaceNameByIndex(i);
  throw UsageError("unknown " + std::string(what) + " '" + name + "' in " + path_ + " (colour spaces: " + known + ")");
}

namespace {

// Inverse LUTs evaluated exactly, not through a resampled forward LUT, and
// powers in full precision: files round-trip.
OCIO::ConstCPUProcessorRcPtr exactCpu(const OCIO::ConstProcessorRcPtr& processor) {
  // Default optimisation without the two fast approximations of inverse LUTs and of log, exp and
  // pow.
  const auto quality = OCIO::OptimizationFlags(OCIO::OPTIMIZATION_DEFAULT & ~OCIO::OPTIMIZATION_LUT_INV_FAST &
                                               ~OCIO::OPTIMIZATION_FAST_LOG_EXP_POW);
  return processor->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, quality);
}

void applyCpu(const OCIO::CPUProcessor& cpu, std::vector<float>& rgba) {
  // Any trailing floats beyond a multiple of four are left untouched. Example: 3,000,000 pixels go
  // as rows of 1,048,576, 1,048,576 and 902,848.
  const long pixels = long(rgba.size() / 4);
  // Rows of at most 2^20 pixels keep the descriptor's sizes small.
  constexpr long kRow = 1L << 20;
  for (long start = 0; start < pixels; start += kRow) {
    const long n = std::min(kRow, pixels - start);
    OCIO::PackedImageDesc image(rgba.data() + size_t(start) * 4, n, 1, 4);
    cpu.apply(image);
  }
}

// Converts through the processor cached under `key`, made by make() the
// first time; a failure of the colour library becomes one line.
template <typename Make>
void applyCached(std::mutex& mutex, std::map<std::string, OCIO::ConstCPUProcessorRcPtr>& cache,
                 const std::string& key, std::vector<float>& rgba, const std::string& from, const std::string& to,
                 Make make) {
  // The cache is read under the lock, but the processor is built outside it. Two threads may then
  // build one key at once; emplace keeps the first stored processor, and each thread applies its
  // own.
  CapturedStderr library;
  try {
    OCIO::ConstCPUProcessorRcPtr cpu;
    {
      std::lock_guard lock(mutex);
      if (const auto found = cache.find(key); found != cache.end()) cpu = found->second;
    }
    if (!cpu) {
      cpu = exactCpu(make());
      std::lock_guard lock(mutex);
      cache.emplace(key, cpu);
    }
    applyCpu(*cpu, rgba);
  } catch (const OCIO::Exception& e) {
    library.take();
    throw UsageError("cannot convert colours from " + from + " to " + to + ": " + oneLine(e.what()));
  }
  library.take();
}

}  // namespace

void ColourSpaces::convert(std::vector<float>& rgba, const std::string& from, const std::string& to) const {
  // Names are compared as text, so a role and the space it names still go through admit and a
  // processor.
  if (from == to || rgba.empty()) return;
  // Before the library builds the processor: the files it would load must
  // fit the memory limit.
  admit({from, to});
  // The key is the two names ending in newlines; keys across two configs also carry the other
  // config's path and d or s, so they never collide with these.
  applyCached(impl_->mutex, impl_->processors, from + '\n' + to + '\n', rgba, from, to,
              [&] { return impl_->config->getProcessor(from.c_str(), to.c_str()); });
}

std::string ColourSpaces::interchange(bool display) const {
  const char* role = display ? OCIO::ROLE_INTERCHANGE_DISPLAY : OCIO::ROLE_INTERCHANGE_SCENE;
  // A config without the role gets no fallback for display; for scene, a few common spellings are
  // tried in turn.
  if (impl_->config->hasRole(role)) return find(role);
  if (display) return {};
  for (const char* name : {"ACES2065-1", "ACES - ACES2065-1", "aces2065_1", "ACES2065_1"})
    if (std::string found = find(name); !found.empty()) return found;
  return {};
}

bool ColourSpaces::sceneLinear(const std::string& name) const {
  const OCIO::ConstColorSpaceRcPtr space = impl_->config->getColorSpace(name.c_str());
  return space && std::string(space->getEncoding()) == "scene-linear";
}

void ColourSpaces::convertTo(std::vector<float>& rgba, const std::string& from, const ColourSpaces& other,
                             const std::string& to, const ColourSpaces& fileSide) const {
  // The same object means one config: a plain conversion.
  if (&other == this) return convert(rgba, from, to);
  if (rgba.empty()) return;
  // The display join is used only when the file-side space is display-referred and both configs
  // have a display interchange role. When fileSide is this config, from is on the file side;
  // otherwise to is.
  const bool display = fileSide.displayReferred(&fileSide == this ? from : to) &&
                       !interchange(true).empty() && !other.interchange(true).empty();
  const std::string mine = interchange(display), theirs = other.interchange(display);
  const auto missing = [&](const ColourSpaces& c) {
    throw UsageError("cannot convert colours from " + from + " to " + to + ": the colour config " + c.configPath() +
                     " names no " + (display ? "cie_xyz_d65_interchange" : "aces_interchange") +
                     " role, through which two configs are joined");
  };
  if (mine.empty()) missing(*this);
  if (theirs.empty()) missing(other);
  // Each config admits its own half against its own limit.
  admit({from, mine});
  other.admit({theirs, to});
  applyCached(impl_->mutex, impl_->processors,
              from + '\n' + to + '\n' + other.configPath() + '\n' + (display ? "d" : "s"), rgba, from, to, [&] {
                return OCIO::Config::GetProcessorFromConfigs(impl_->config, from.c_str(), mine.c_str(),
                                                            other.impl_->config, to.c_str(), theirs.c_str());
              });
}

// xy holds red, green and blue x,y pairs, then the white point. An empty result comes when the
// config lacks a scene interchange space, when a value is not finite or a y is near zero, or when
// no active scene-linear space matches.
std::string ColourSpaces::spaceOfChromaticities(const std::array<float, 8>& xy) const {
  const std::string aces = interchange(false);
  if (aces.empty()) return {};
  // The file's RGB to ACES2065-1: to XYZ at its own white, adapted to the
  // ACES white (Bradford, as ACES configs adapt), to AP0.
  using M = std::array<std::array<double, 3>, 3>;
  const auto mul = [](const M& a, const M& b) {
    M r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
  };
  const auto inv = [](const M& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    M r{};
    // A singular or non-finite matrix yields all zeros.
    if (det == 0.0 || !std::isfinite(det)) return r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Cyclic indices give the cofactor of m[j][i], so r is the adjugate divided by the
        // determinant.
        const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
        r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
      }
    return r;
  };
  const auto xyz = [](double x, double y) { return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y}; };
  const auto toXyz = [&](const double (&p)[8]) {
    M columns{};
    for (int c = 0; c < 3; ++c) {
      const auto v = xyz(p[2 * c], p[2 * c + 1]);
      for (int i = 0; i < 3; ++i) columns[i][c] = v[i];
    }
    const M invColumns = inv(columns);
    const auto w = xyz(p[6], p[7]);
    M m = columns;
    for (int c = 0; c < 3; ++c) {
      // Each primary's column is scaled by inv(columns) times the white, so that the three columns
      // sum to the white point.
      const double scale = invColumns[c][0] * w[0] + invColumns[c][1] * w[1] + invColumns[c][2] * w[2];
      for (int i = 0; i < 3; ++i) m[i][c] *= scale;
    }
    return m;
  };
  double file[8];
  for (int i = 0; i < 8; ++i) {
    file[i] = double(xy[size_t(i)]);
    // Odd indices are the y coordinates.
    if (!std::isfinite(file[i]) || (i % 2 == 1 && std::fabs(file[i]) < 1e-6)) return {};
  }
  const double ap0[8] = {0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.0770, 0.32168, 0.33767};
  const M cone{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const auto lms = [&](double x, double y) {
    const auto v = xyz(x, y);
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i) r[i] = cone[i][0] * v[0] + cone[i][1] * v[1] + cone[i][2] * v[2];
    return r;
  };
  const auto from = lms(file[6], file[7]), to = lms(ap0[6], ap0[7]);
  M scale{};
  // Von Kries scaling in cone space, from the file's white to the AP0 white.
  for (int i = 0; i < 3; ++i) scale[i][i] = to[i] / from[i];
  // RGB to XYZ, then the Bradford adaptation, then XYZ to AP0.
  const M expected = mul(inv(toXyz(ap0)), mul(mul(inv(cone), mul(scale, cone)), toXyz(file)));

  // Each scene-linear colour space's conversion to ACES2065-1, probed.
  const OCIO::Config& config = *impl_->config;
  for (int i = 0; i < config.getNumColorSpaces(OCIO::SEARCH_REFERENCE_SPACE_SCENE, OCIO::COLORSPACE_ACTIVE); ++i) {
    const char* name = config.getColorSpaceNameByIndex(OCIO::SEARCH_REFERENCE_SPACE_SCENE, OCIO::COLORSPACE_ACTIVE, i);
    if (!name || !sceneLinear(name)) continue;
    // Four pixels: pure red, green and blue, then (0.25, 0.5, 2), each with alpha 1. After
    // conversion, pixel c's RGB is column c of the space's matrix.
    std::vector<float> probe = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.25f, 0.5f, 2.0f, 1};
    try {
      // A space whose conversion fails is skipped; each probe also admits and caches its
      // conversion.
      convert(probe, name, aces);
    } catch (const UsageError&) {
      continue;
    }
    bool same = true;
    for (int r = 0; r < 3 && same; ++r) {
      // Each matrix entry must be within 2e-3, and the combined pixel within 4e-3.
      for (int c = 0; c < 3; ++c) same = same && std::fabs(double(probe[size_t(4 * c + r)]) - expected[r][c]) < 2e-3;
      // Linear: the fourth probe is the sum of the first three, weighted.
      const double sum = 0.25 * expected[r][0] + 0.5 * expected[r][1] + 2.0 * expected[r][2];
      same = same && std::fabs(double(probe[size_t(12 + r)]) - sum) < 4e-3;
    }
    // The first matching space in the config's order wins.
    if (same) return name;
  }
  return {};
}

}  // namespace emulsa::host

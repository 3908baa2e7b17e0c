#include "ColourSpaces.h"

#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Cli.h"
#include "LibraryMessages.h"

namespace emulsa::host {
namespace {

namespace OCIO = OCIO_NAMESPACE;
namespace fs = std::filesystem;

std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::string findColourConfig(const std::string& explicitConfig, const std::string& bundlePath) {
  if (!explicitConfig.empty()) return explicitConfig;
  if (const char* env = std::getenv("OCIO"); env && *env) return env;
  // ORVA-Emulsa.ofx.bundle -> ORVA-Emulsa.ocio beside it.
  fs::path bundle = fs::path(bundlePath).lexically_normal();
  if (bundle.filename().empty()) bundle = bundle.parent_path();  // a trailing slash
  std::string stem = bundle.filename().string();
  if (const size_t dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
  const fs::path beside = bundle.parent_path() / (stem + ".ocio") / "config.ocio";
  if (!stem.empty() && isFile(beside)) return beside.string();
#ifdef EMULSA_DEFAULT_OCIO_CONFIG
  if (isFile(EMULSA_DEFAULT_OCIO_CONFIG)) return EMULSA_DEFAULT_OCIO_CONFIG;
#endif
  const fs::path installed = "/usr/OFX/Plugins/ORVA-Emulsa.ocio/config.ocio";
  return isFile(installed) ? installed.string() : std::string();
}

bool holdsDisplayValues(const std::string& path, bool floatPixels) {
  const std::string ext = lowerExtension(path);
  return !floatPixels && ext != ".dpx" && ext != ".cin" && ext != ".exr";
}

struct ColourSpaces::Impl {
  OCIO::ConstConfigRcPtr config;
};

ColourSpaces::ColourSpaces(const std::string& configPath) : impl_(std::make_unique<Impl>()), path_(configPath) {
  CapturedStderr library;
  try {
    impl_->config = OCIO::Config::CreateFromFile(configPath.c_str());
    impl_->config->validate();
  } catch (const OCIO::Exception& e) {
    library.take();
    throw UsageError("cannot use the colour config " + configPath + ": " + oneLine(e.what()));
  }
  library.take();
}

ColourSpaces::~ColourSpaces() = default;

std::string ColourSpaces::find(const std::string& name) const {
  if (name.empty()) return {};
  // Roles and aliases resolve to the colour space they stand for.
  const OCIO::ConstColorSpaceRcPtr space = impl_->config->getColorSpace(name.c_str());
  return space ? space->getName() : std::string();
}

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
  return encoding == "sdr-video" || encoding == "hdr-video" ||
         space->getReferenceSpaceType() == OCIO::REFERENCE_SPACE_DISPLAY;
}

std::string ColourSpaces::require(const std::string& name, const char* what) const {
  if (std::string found = find(name); !found.empty()) return found;
  std::string known;
  for (int i = 0; i < impl_->config->getNumColorSpaces(); ++i)
    known += std::string(known.empty() ? "" : ", ") + impl_->config->getColorSpaceNameByIndex(i);
  throw UsageError("unknown " + std::string(what) + " '" + name + "' in " + path_ + " (colour spaces: " + known + ")");
}

void ColourSpaces::convert(std::vector<float>& rgba, const std::string& from, const std::string& to) const {
  if (from == to || rgba.empty()) return;
  CapturedStderr library;
  try {
    const OCIO::ConstProcessorRcPtr processor = impl_->config->getProcessor(from.c_str(), to.c_str());
    // Inverse LUTs evaluated exactly, not through a resampled forward LUT,
    // and powers in full precision: files round-trip.
    const auto quality = OCIO::OptimizationFlags(OCIO::OPTIMIZATION_DEFAULT & ~OCIO::OPTIMIZATION_LUT_INV_FAST &
                                                 ~OCIO::OPTIMIZATION_FAST_LOG_EXP_POW);
    const OCIO::ConstCPUProcessorRcPtr cpu =
        processor->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, quality);
    const long pixels = long(rgba.size() / 4);
    // Rows of at most 2^20 pixels keep the descriptor's sizes small.
    constexpr long kRow = 1L << 20;
    for (long start = 0; start < pixels; start += kRow) {
      const long n = std::min(kRow, pixels - start);
      OCIO::PackedImageDesc image(rgba.data() + size_t(start) * 4, n, 1, 4);
      cpu->apply(image);
    }
  } catch (const OCIO::Exception& e) {
    library.take();
    throw UsageError("cannot convert colours from " + from + " to " + to + ": " + oneLine(e.what()));
  }
  library.take();
}

}  // namespace emulsa::host

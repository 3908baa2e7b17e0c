#include "ImageFiles.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace emulsa::host {
namespace {

namespace OIIO = OpenImageIO_v2_4;

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// Pixel type written for a file name: floats where the format keeps them.
OIIO::TypeDesc formatFor(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".exr" || ext == ".tif" || ext == ".tiff" || ext == ".pfm" || ext == ".hdr") return OIIO::TypeDesc::FLOAT;
  if (ext == ".dpx" || ext == ".cin") return OIIO::TypeDesc::UINT16;
  return OIIO::TypeDesc::UINT8;
}

}  // namespace

RgbaImage readImage(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    const std::string why = OIIO::geterror();
    throw ImageFileError("cannot read " + path + (why.empty() ? "" : ": " + why));
  }
  const OIIO::ImageSpec& spec = in->spec();
  const int w = spec.width, h = spec.height, channels = spec.nchannels;
  if (w <= 0 || h <= 0 || channels <= 0 || static_cast<long long>(w) * h > (1LL << 28))
    throw ImageFileError("unsupported image size in " + path);
  std::vector<float> file(size_t(w) * size_t(h) * size_t(channels));
  if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, file.data()))
    throw ImageFileError("cannot read " + path + ": " + in->geterror());
  in->close();

  RgbaImage image;
  image.bounds = {0, 0, w, h};
  image.pixels.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    const float* row = file.data() + size_t(h - 1 - y) * size_t(w) * size_t(channels);  // files go top down
    for (int x = 0; x < w; ++x) {
      const float* s = row + size_t(x) * size_t(channels);
      float* d = image.pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      if (channels < 3) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = channels == 2 ? s[1] : 1.0f;
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = channels >= 4 ? s[3] : 1.0f;
      }
    }
  }
  return image;
}

std::string whyNotWritable(const std::string& path) {
  auto out = OIIO::ImageOutput::create(path);
  if (!out) return "no image format for the file name " + path;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string dir = parent.empty() ? "." : parent.string();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return "no such directory " + dir;
  if (access(dir.c_str(), W_OK) != 0) return "directory " + dir + " is not writable";
  if (std::filesystem::is_directory(path, ec)) return path + " is a directory";
  return {};
}

void writeImage(const std::string& path, const RgbaImage& image) {
  auto out = OIIO::ImageOutput::create(path);
  if (!out) throw ImageFileError("no image format for the file name " + path);
  const int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0 || image.pixels.size() != size_t(w) * size_t(h) * 4)
    throw ImageFileError("nothing to write to " + path);
  const OIIO::TypeDesc format = formatFor(path);
  const int channels = out->supports("alpha") ? 4 : 3;
  const bool clampToUnit = format != OIIO::TypeDesc::FLOAT;
  std::vector<float> file(size_t(w) * size_t(h) * size_t(channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* s = image.pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      float* d = file.data() + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * size_t(channels);
      for (int c = 0; c < channels; ++c) {
        float v = s[c];
        // Integer formats: NaN becomes 0 and everything else is clamped,
        // so the conversion to integers is always defined.
        if (clampToUnit) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        d[c] = v;
      }
    }
  OIIO::ImageSpec spec(w, h, channels, format);
  if (!out->open(path, spec)) throw ImageFileError("cannot write " + path + ": " + out->geterror());
  const bool ok = out->write_image(OIIO::TypeDesc::FLOAT, file.data());
  const bool closed = out->close();
  if (!ok || !closed) throw ImageFileError("cannot write " + path + ": " + out->geterror());
}

}  // namespace emulsa::host

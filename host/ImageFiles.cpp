#include "ImageFiles.h"

#include <OpenImageIO/imageio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "LibraryMessages.h"

namespace emulsa::host {
namespace {

namespace OIIO = OpenImageIO_v2_4;

// Uncompressed DPX is read row by row without noticing a short file: check
// the file's length against what its header promises.
std::string dpxShortfall(const std::string& path, const OIIO::ImageSpec& spec) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return "file too short for a DPX header";
  const bool big = std::memcmp(head, "SDPX", 4) == 0;
  if (!big && std::memcmp(head, "XPDS", 4) != 0) return {};
  const uint64_t offset = big ? (uint64_t(head[4]) << 24 | uint64_t(head[5]) << 16 | uint64_t(head[6]) << 8 | head[7])
                              : (uint64_t(head[7]) << 24 | uint64_t(head[6]) << 16 | uint64_t(head[5]) << 8 | head[4]);
  const uint64_t samples = uint64_t(spec.width) * uint64_t(spec.nchannels);
  const int bits = spec.get_int_attribute("oiio:BitsPerSample", int(spec.format.size() * 8));
  const bool packed = spec.get_string_attribute("dpx:Packing") == "Packed into 32-bit words";
  uint64_t rowBytes = (samples * uint64_t(bits) + 7) / 8;
  if (bits == 10 && !packed) rowBytes = (samples + 2) / 3 * 4;  // three samples to a 32-bit word
  const uint64_t promised = offset + rowBytes * uint64_t(spec.height);
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec || size >= promised) return {};
  return "truncated file: " + std::to_string(size) + " bytes where the header promises " + std::to_string(promised);
}

// The image library's DPX reader trusts the header's user-data length and
// aborts the process on lengths beyond the file: refuse those before opening.
std::string dpxHeaderFault(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[36] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {};
  const bool big = std::memcmp(head, "SDPX", 4) == 0;
  if (!big && std::memcmp(head, "XPDS", 4) != 0) return {};
  const auto word = [&](int at) {
    return big ? (uint64_t(head[at]) << 24 | uint64_t(head[at + 1]) << 16 | uint64_t(head[at + 2]) << 8 | head[at + 3])
               : (uint64_t(head[at + 3]) << 24 | uint64_t(head[at + 2]) << 16 | uint64_t(head[at + 1]) << 8 | head[at]);
  };
  const uint64_t userBytes = word(32);
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec || userBytes == 0xFFFFFFFFu || userBytes <= size) return {};
  return "damaged DPX header: " + std::to_string(userBytes) + " bytes of user data in a file of " +
         std::to_string(size) + " bytes";
}

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

[[noreturn]] void fail(const std::string& path, const std::string& why, const std::string& library) {
  std::string message = "cannot read " + path;
  const std::string detail = oneLine(why.empty() ? library : library.empty() ? why : why + "; " + library);
  throw ImageFileError(message + ": " + (detail.empty() ? "not a readable image" : detail));
}

// Where the file's pixels lie: the data window measured from the display
// window's bottom-left corner, and the windows themselves when the file has
// a data window of its own.
OfxRectI placeImage(const OIIO::ImageSpec& spec, std::optional<FileWindows>& windows) {
  const bool ownWindows = spec.x != spec.full_x || spec.y != spec.full_y || spec.width != spec.full_width ||
                          spec.height != spec.full_height;
  windows.reset();
  if (ownWindows && spec.full_width > 0 && spec.full_height > 0) {
    // Files count rows down from the display window's top; OpenFX counts up.
    const int top = spec.full_y + spec.full_height;
    windows = FileWindows{{0, 0, spec.full_width, spec.full_height}, spec.full_x, spec.full_y};
    return {spec.x - spec.full_x, top - spec.y - spec.height, spec.x - spec.full_x + spec.width, top - spec.y};
  }
  return {0, 0, spec.width, spec.height};
}

}  // namespace

ImageFileInfo probeImageFile(const std::string& path) {
  if (const std::string why = whyNotReadable(path); !why.empty()) throw ImageFileError(why);
  CapturedStderr library;
  if (const std::string why = dpxHeaderFault(path); !why.empty()) fail(path, why, {});
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    const std::string why = OIIO::geterror();
    fail(path, why, library.take());
  }
  const OIIO::ImageSpec spec = in->spec();
  in->close();
  library.take();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.width > (1 << 24) || spec.height > (1 << 24))
    fail(path, "unsupported image size " + std::to_string(spec.width) + " x " + std::to_string(spec.height), {});
  ImageFileInfo info;
  info.bounds = placeImage(spec, info.windows);
  info.channels = spec.nchannels;
  return info;
}

uint64_t hostBytesPerFrame(long long width, long long height) {
  // Float RGBA frames (16 bytes a pixel) of a sequence render: the source
  // and output of the frame being rendered, the frame read ahead, the frame
  // being written and two spare buffers kept for reuse.
  return uint64_t(width) * uint64_t(height) * (6 * 16);
}

std::string whyNotReadable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "input not found: " + path;
    return "cannot read " + path + ": " + std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return "input " + path + " is a directory, not an image file";
  if (!S_ISREG(st.st_mode)) return "input " + path + " is not a regular file";
  if (access(path.c_str(), R_OK) != 0) return "cannot read " + path + ": " + std::strerror(errno);
  return {};
}

void premultiply(std::vector<float>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) rgba[i + c] *= rgba[i + 3];
}

void unpremultiply(std::vector<float>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float a = rgba[i + 3];
    if (a != 0.0f && std::isfinite(a))
      for (size_t c = 0; c < 3; ++c) rgba[i + c] /= a;
  }
}

ImageFile readImageFile(const std::string& path, uint64_t memoryBudget, AlphaForm alpha, std::vector<float> storage) {
  if (const std::string why = whyNotReadable(path); !why.empty()) throw ImageFileError(why);
  CapturedStderr library;
  // Asked for straight alpha, the reader leaves straight files as they are
  // instead of premultiplying them.
  OIIO::ImageSpec hints;
  if (alpha == AlphaForm::Straight) hints.attribute("oiio:UnassociatedAlpha", 1);
  if (const std::string why = dpxHeaderFault(path); !why.empty()) fail(path, why, {});
  auto in = OIIO::ImageInput::open(path, &hints);
  if (!in) {
    const std::string why = OIIO::geterror();
    fail(path, why, library.take());
  }
  const OIIO::ImageSpec spec = in->spec();
  const long long w = spec.width, h = spec.height;
  const int channels = spec.nchannels;
  if (w <= 0 || h <= 0 || channels <= 0 || w > (1LL << 24) || h > (1LL << 24) || w * h > (1LL << 28))
    fail(path, "unsupported image size " + std::to_string(w) + " x " + std::to_string(h), library.take());
  const uint64_t needed = hostBytesPerFrame(w, h) + uint64_t(w * h) * uint64_t(channels) * 4;
  if (needed > memoryBudget)
    throw ImageFileError(path + " is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, which needs " +
                         std::to_string(needed >> 20) + " MiB, more than the memory limit of " +
                         std::to_string(memoryBudget >> 20) + " MiB (see --memory-limit)");
  if (lowerExtension(path) == ".dpx" || std::strcmp(in->format_name(), "dpx") == 0)
    if (const std::string why = dpxShortfall(path, spec); !why.empty()) fail(path, why, library.take());

  ImageFile result;
  result.channels = channels;
  result.floatPixels = spec.format.is_floating_point();
  result.colourSpace = spec.get_string_attribute("colorInteropID", spec.get_string_attribute("oiio:ColorSpace"));
  RgbaImage& image = result.image;
  image.bounds = placeImage(spec, result.windows);
  // The file's first four channels go straight into the RGBA pixels: four
  // floats apart, the file's top row into the image's last (files go top
  // down, the image bottom up).
  const size_t values = size_t(w) * size_t(h) * 4;
  if (storage.size() == values) image.pixels = std::move(storage);
  else image.pixels.resize(values);
  const int read = std::min(channels, 4);
  const OIIO::stride_t pixelStride = 4 * sizeof(float);
  const OIIO::stride_t rowStride = OIIO::stride_t(w) * pixelStride;
  const auto rowStart = [&](long long fileRow) { return image.pixels.data() + size_t(h - 1 - fileRow) * size_t(w) * 4; };
  bool ok = true;
  if (spec.tile_width > 0) {
    ok = in->read_image(0, 0, 0, read, OIIO::TypeDesc::FLOAT, rowStart(0), pixelStride, -rowStride);
  } else {
    // Scanline files a strip at a time: the library's buffer of the file's
    // own pixel type then holds a strip, not a whole frame.
    constexpr int kStripRows = 256;
    for (int top = 0; top < int(h) && ok; top += kStripRows) {
      const int end = std::min(int(h), top + kStripRows);
      ok = in->read_scanlines(0, 0, spec.y + top, spec.y + end, 0, 0, read, OIIO::TypeDesc::FLOAT, rowStart(top),
                              pixelStride, -rowStride);
    }
  }
  if (!ok || in->has_error()) {
    const std::string why = in->geterror();
    fail(path, why, library.take());
  }
  in->close();
  library.take();
  // Grey is replicated into RGB; missing alpha is 1.
  if (channels < 4)
    for (float* d = image.pixels.data(); d != image.pixels.data() + image.pixels.size(); d += 4) {
      if (channels < 3) {
        d[3] = channels == 2 ? d[1] : 1.0f;
        d[1] = d[2] = d[0];
      } else {
        d[3] = 1.0f;
      }
    }
  const bool hasAlpha = channels == 2 || channels >= 4;
  const bool fileStraight = spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
  if (hasAlpha && alpha == AlphaForm::Straight && !fileStraight) unpremultiply(image.pixels);
  return result;
}

RgbaImage readImage(const std::string& path) { return readImageFile(path).image; }

}  // namespace emulsa::host

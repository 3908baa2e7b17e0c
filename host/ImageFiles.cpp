#include "ImageFiles.h"

#include <OpenImageIO/imageio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>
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

// At most this many bytes of pixels in the file's own types are read at a
// time (at least one row, or one row of tiles, however wide).
constexpr uint64_t kReadBufferBytes = 8ull << 20;

// The channels read (the first four) and their types in the file.
struct ReadLayout {
  int channels = 0;
  size_t pixelBytes = 0;              // bytes of one pixel of these channels
  std::vector<OIIO::TypeDesc> types;  // per channel
  std::vector<size_t> offsets;        // per channel, within a pixel
  bool uniform = true;                // all of one type
};

ReadLayout readLayout(const OIIO::ImageSpec& spec) {
  ReadLayout layout;
  layout.channels = std::min(spec.nchannels, 4);
  for (int c = 0; c < layout.channels; ++c) {
    const OIIO::TypeDesc type = spec.channelformat(c);
    layout.types.push_back(type);
    layout.offsets.push_back(layout.pixelBytes);
    layout.pixelBytes += type.size();
    layout.uniform = layout.uniform && type == layout.types.front();
  }
  return layout;
}

// Rows read at a time: 256 (the library then decodes a few blocks at once
// on its threads), fewer where they would exceed kReadBufferBytes.
int stripRowsPerRead(const OIIO::ImageSpec& spec, const ReadLayout& layout) {
  const uint64_t rowBytes = uint64_t(spec.width) * layout.pixelBytes;
  return int(std::clamp<uint64_t>(kReadBufferBytes / std::max<uint64_t>(rowBytes, 1), 1,
                                  std::min<uint64_t>(256, uint64_t(spec.height))));
}

int tileColumnsPerRead(const OIIO::ImageSpec& spec, const ReadLayout& layout) {
  const uint64_t tileBytes = uint64_t(spec.tile_width) * uint64_t(std::max(spec.tile_height, 1)) * layout.pixelBytes;
  const uint64_t tilesAcross = (uint64_t(spec.width) + uint64_t(spec.tile_width) - 1) / uint64_t(spec.tile_width);
  return int(std::clamp<uint64_t>(kReadBufferBytes / std::max<uint64_t>(tileBytes, 1), 1, tilesAcross));
}

// Memory the image library may hold while the host reads a frame: its own
// buffers as well as the host's read buffer (kReadBufferBytes, or one row or
// row of tiles). An OpenEXR scanline file is decoded a block at a time (the
// blocks that a strip of rows overlaps), a tiled one a few tiles at a time;
// other readers may decode the whole image first. Each decoded buffer is
// counted twice: the compressed data is held beside it.
uint64_t readBytesOf(const OIIO::ImageSpec& spec, const char* formatName) {
  const ReadLayout layout = readLayout(spec);
  const uint64_t w = uint64_t(spec.width), h = uint64_t(spec.height);
  const uint64_t fileRowBytes = w * uint64_t(spec.pixel_bytes(true));  // every channel of the file
  uint64_t host, library;
  if (spec.tile_width > 0) {
    const uint64_t th = uint64_t(std::max(spec.tile_height, 1));
    const uint64_t cols = std::min<uint64_t>(w, uint64_t(tileColumnsPerRead(spec, layout)) * uint64_t(spec.tile_width));
    host = cols * th * layout.pixelBytes;
    // The group of whole tiles the library may assemble (edge tiles are
    // decoded whole), every channel, and its tile buffers.
    library = 2 * cols * th * uint64_t(spec.pixel_bytes(true));
  } else {
    const uint64_t strip = uint64_t(stripRowsPerRead(spec, layout));
    host = strip * w * layout.pixelBytes;
    const uint64_t block = uint64_t(exrBlockRows(spec.get_string_attribute("compression")));
    const uint64_t rows = std::strcmp(formatName, "openexr") == 0 ? std::min<uint64_t>(h, strip + 2 * block) : h;
    library = 2 * rows * fileRowBytes;
  }
  return host + library;
}

// What the file says about its colour: what a writer set deliberately, not
// what the image library assumes for a format (every EXR "Linear", most
// JPEGs and PNGs "sRGB", gamma-tagged PNGs "GammaCorrectedN").
std::string statedColourSpace(const OIIO::ImageSpec& spec, const char* formatName) {
  if (std::string id = spec.get_string_attribute("colorInteropID"); !id.empty()) return id;
  constexpr std::string_view kDescribed = "colour space: ";
  if (const std::string d = spec.get_string_attribute("ImageDescription"); d.rfind(kDescribed, 0) == 0)
    return d.substr(kDescribed.size());
  if (std::strcmp(formatName, "openexr") == 0) return {};
  std::string named = spec.get_string_attribute("oiio:ColorSpace");
  std::string lower = named;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* guess : {"srgb", "linear", "rec709", "adobergb", "kodaklog"})
    if (lower == guess) return {};
  return lower.rfind("gammacorrected", 0) == 0 ? std::string() : named;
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
  const std::string format = in->format_name();
  in->close();
  library.take();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.width > (1 << 24) || spec.height > (1 << 24))
    fail(path, "unsupported image size " + std::to_string(spec.width) + " x " + std::to_string(spec.height), {});
  ImageFileInfo info;
  info.bounds = placeImage(spec, info.windows);
  info.channels = spec.nchannels;
  info.floatPixels = spec.format.is_floating_point();
  info.depth = sampleDepthOf(info.floatPixels, int(spec.format.size()), spec.get_int_attribute("oiio:BitsPerSample"));
  info.colourSpace = statedColourSpace(spec, format.c_str());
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

ImageFile readImageFile(const std::string& path, uint64_t memoryBudget, AlphaForm alpha, std::vector<float> storage,
                        const std::function<uint64_t(long long w, long long h)>& alsoNeeded) {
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
  // The frames in flight, the image library's buffers while reading, and
  // what the caller counts besides (writing the frame, the colour library).
  const uint64_t needed =
      hostBytesPerFrame(w, h) + readBytesOf(spec, in->format_name()) + (alsoNeeded ? alsoNeeded(w, h) : 0);
  if (needed > memoryBudget)
    throw ImageFileError(path + " is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, which needs " +
                         std::to_string(needed >> 20) + " MiB, more than the memory limit of " +
                         std::to_string(memoryBudget >> 20) + " MiB (see --memory-limit)");
  if (lowerExtension(path) == ".dpx" || std::strcmp(in->format_name(), "dpx") == 0)
    if (const std::string why = dpxShortfall(path, spec); !why.empty()) fail(path, why, library.take());

  ImageFile result;
  result.channels = channels;
  result.floatPixels = spec.format.is_floating_point();
  result.depth = sampleDepthOf(result.floatPixels, int(spec.format.size()), spec.get_int_attribute("oiio:BitsPerSample"));
  result.colourSpace = statedColourSpace(spec, in->format_name());
  if (const OIIO::ParamValue* c = spec.find_attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8))) {
    std::array<float, 8> xy{};
    for (int i = 0; i < 8; ++i) xy[size_t(i)] = c->get_float_indexed(i);
    result.chromaticities = xy;
  }
  RgbaImage& image = result.image;
  image.bounds = placeImage(spec, result.windows);
  // The file's first four channels go into the RGBA pixels, four floats
  // apart, the file's top row into the image's last (files go top down, the
  // image bottom up). They are read a strip (or a group of tiles) at a time
  // in the file's own pixel types into a buffer of at most kReadBufferBytes
  // and converted from there: asked to convert, the library reads into a
  // buffer of its own of up to 256 rows whatever their width (24 GiB for a
  // frame 16,777,216 pixels wide).
  const size_t values = size_t(w) * size_t(h) * 4;
  if (storage.size() == values) image.pixels = std::move(storage);
  else image.pixels.resize(values);
  const ReadLayout layout = readLayout(spec);
  const OIIO::stride_t pixelStride = 4 * sizeof(float);
  const OIIO::stride_t rowStride = OIIO::stride_t(w) * pixelStride;
  // The image's pixel for the file's pixel (x, fileRow), both from the
  // data window's corner.
  const auto target = [&](long long x, long long fileRow) {
    return image.pixels.data() + (size_t(h - 1 - fileRow) * size_t(w) + size_t(x)) * 4;
  };
  // Native pixels of a block (cols x rows, top row first) into the image.
  const auto convert = [&](const unsigned char* native, long long x, long long fileRow, int cols, int rows) {
    const OIIO::stride_t nativeRow = OIIO::stride_t(cols) * OIIO::stride_t(layout.pixelBytes);
    bool converted = true;
    if (layout.uniform) {
      converted = OIIO::parallel_convert_image(layout.channels, cols, rows, 1, native, layout.types[0],
                                               OIIO::stride_t(layout.pixelBytes), nativeRow, OIIO::AutoStride,
                                               target(x, fileRow), OIIO::TypeDesc::FLOAT, pixelStride, -rowStride,
                                               OIIO::AutoStride);
    } else {
      for (int c = 0; c < layout.channels && converted; ++c)
        converted = OIIO::parallel_convert_image(1, cols, rows, 1, native + layout.offsets[size_t(c)],
                                                 layout.types[size_t(c)], OIIO::stride_t(layout.pixelBytes), nativeRow,
                                                 OIIO::AutoStride, target(x, fileRow) + c, OIIO::TypeDesc::FLOAT,
                                                 pixelStride, -rowStride, OIIO::AutoStride);
    }
    return converted;
  };
  std::vector<unsigned char> buffer;
  bool ok = true;
  if (spec.tile_width > 0) {
    const int tw = spec.tile_width, th = std::max(spec.tile_height, 1);
    const int tileColumns = tileColumnsPerRead(spec, layout);
    buffer.resize(size_t(std::min<long long>(w, 1LL * tileColumns * tw)) * size_t(th) * layout.pixelBytes);
    for (long long top = 0; top < h && ok; top += th) {
      const int rows = int(std::min<long long>(th, h - top));
      for (long long left = 0; left < w && ok; left += 1LL * tileColumns * tw) {
        const int cols = int(std::min<long long>(1LL * tileColumns * tw, w - left));
        ok = in->read_tiles(0, 0, spec.x + int(left), spec.x + int(left) + cols, spec.y + int(top),
                            spec.y + int(top) + rows, spec.z, spec.z + 1, 0, layout.channels, OIIO::TypeDesc::UNKNOWN,
                            buffer.data()) &&
             convert(buffer.data(), left, top, cols, rows);
      }
    }
  } else {
    const int stripRows = stripRowsPerRead(spec, layout);
    buffer.resize(size_t(std::min<long long>(h, stripRows)) * size_t(w) * layout.pixelBytes);
    for (long long top = 0; top < h && ok; top += stripRows) {
      const int rows = int(std::min<long long>(stripRows, h - top));
      ok = in->read_scanlines(0, 0, spec.y + int(top), spec.y + int(top) + rows, 0, 0, layout.channels,
                              OIIO::TypeDesc::UNKNOWN, buffer.data()) &&
           convert(buffer.data(), 0, top, int(w), rows);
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

// Reading and writing image files through OpenImageIO, as float RGBA.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "Instance.h"

namespace emulsa::host {

class ImageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a frame sits in its file: the display window (the frame's full
// extent) and its origin in the file's own coordinates. The image bounds are
// the data window, measured from the display window's bottom-left corner.
struct FileWindows {
  OfxRectI display{0, 0, 0, 0};
  int originX = 0;
  int originY = 0;
};

// How colour and alpha relate in RGBA pixels: associated (premultiplied:
// colour already multiplied by alpha) or straight (colour as it is seen
// where the pixel is opaque).
enum class AlphaForm { Associated, Straight };

struct ImageFile {
  RgbaImage image;
  std::optional<FileWindows> windows;  // set when the file has a data window of its own
  int channels = 4;                    // channels stored in the file (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA)
  bool floatPixels = false;            // the file stores floats (or halves), not integers
  std::string colourSpace;             // the colour space the file says it holds, if any
};

// What a file's header says about its pixels, read without them.
struct ImageFileInfo {
  OfxRectI bounds{0, 0, 0, 0};         // as readImageFile places the image
  std::optional<FileWindows> windows;  // as readImageFile gives them
  int channels = 4;
  // The frame's full extent: the display window, else the image itself.
  OfxRectI format() const { return windows ? windows->display : bounds; }
};
// Throws ImageFileError with a one-line message.
ImageFileInfo probeImageFile(const std::string& path);

// Host memory frames of w x h pixels need while the command-line host
// renders them (the frames in flight and the buffers kept for reuse).
uint64_t hostBytesPerFrame(long long width, long long height);
constexpr uint64_t kDefaultMemoryBudget = 8ull << 30;

// Any format OpenImageIO reads; RGB gets alpha 1, grey is replicated into
// RGB. Rows are stored bottom to top. The declared size is checked against
// the memory budget before any pixel is read, and a read that does not
// deliver the whole image (a truncated file) is an error. Throws
// ImageFileError with a one-line message.
// The pixels come in the alpha form asked for, whatever form the file
// stores (PNG and most TIFFs straight, EXR associated). storage, when it
// has exactly the image's size, becomes the pixels without being allocated
// again (a finished frame's buffer reused for the next).
ImageFile readImageFile(const std::string& path, uint64_t memoryBudget = kDefaultMemoryBudget,
                        AlphaForm alpha = AlphaForm::Associated, std::vector<float> storage = {});
RgbaImage readImage(const std::string& path);

// What is written besides the pixels.
struct WriteOptions {
  int channels = 4;         // 3: RGB only; 4: RGBA where the format has alpha (else RGB)
  std::string colourSpace;  // stated in the file's metadata when not empty
  AlphaForm alpha = AlphaForm::Associated;  // the form of the pixels given
  std::string compression;  // one whyNotCompression accepts; empty: defaultCompression
};

// Compression of EXR and TIFF output unless one is asked for: none, since
// grainy float frames shrink by a tenth or so under the cheapest lossless one
// and by a fifth under the slow ones, at a cost that bounds the frame rate
// (see host/README.md).
inline constexpr const char* kDefaultExrCompression = "none";
inline constexpr const char* kDefaultTiffCompression = "none";
// The default compression for a file name's format (empty for formats
// without a choice).
std::string defaultCompression(const std::string& path);
// Empty when the format of this file name offers a compression of this name
// (by OpenImageIO's names: none, rle, zips, zip, piz, ... for EXR; none,
// lzw, zip, packbits for TIFF), else a one-line reason naming the choices.
std::string whyNotCompression(const std::string& path, const std::string& name);

// The format follows the extension; 8- and 16-bit formats get values
// clamped to 0..1, float formats keep the floats. Alpha is stored in the
// form the format defines (associated in EXR, straight in PNG and TIFF).
// Writes straight to the file; throws ImageFileError.
void writeImage(const std::string& path, const RgbaImage& image, const std::optional<FileWindows>& windows = {},
                const WriteOptions& options = {});
// Whether the file format for this name stores floats.
bool writesFloats(const std::string& path);

// Writes to a temporary file beside the output, checks that it reads back
// whole, and only then renames it into place: the output is either the
// complete new image or what it was before. Throws ImageFileError.
void writeImageSafely(const std::string& path, const RgbaImage& image, const std::optional<FileWindows>& windows = {},
                      const WriteOptions& options = {});
// Multiplies colour by alpha, or divides it where alpha is not 0 (colour
// with zero alpha is left as it is).
void premultiply(std::vector<float>& rgba);
void unpremultiply(std::vector<float>& rgba);
// Removes the temporary file of a write in progress, if any. Safe to call
// from a signal handler.
void removeOutputInProgress();

// Empty when a file of this name can be written, else the reason. Creates
// nothing.
std::string whyNotWritable(const std::string& path);
// Empty when the file can be read as an input, else the reason.
std::string whyNotReadable(const std::string& path);

}  // namespace emulsa::host

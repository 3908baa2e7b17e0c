// Reading and writing image files through OpenImageIO, as float RGBA.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "ImageFileDepth.h"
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
  SampleDepth depth;                   // the depth of the file's samples
  // The colour space the file states (colorInteropID; a statement written
  // in its description, "colour space: NAME"; oiio:ColorSpace where the
  // writer set it, not the library's guess), empty when it states none.
  std::string colourSpace;
  // The primaries and white (CIE xy of red, green, blue, white) an EXR
  // header states, if any.
  std::optional<std::array<float, 8>> chromaticities;
};

// What a file's header says about its pixels, read without them.
struct ImageFileInfo {
  OfxRectI bounds{0, 0, 0, 0};         // as readImageFile places the image
  std::optional<FileWindows> windows;  // as readImageFile gives them
  int channels = 4;
  bool floatPixels = false;
  SampleDepth depth;        // as ImageFile gives it
  std::string colourSpace;  // as ImageFile states it
  // The frame's full extent: the display window, else the image itself.
  OfxRectI format() const { return windows ? windows->display : bounds; }
};
// Throws ImageFileError with a one-line message.
ImageFileInfo probeImageFile(const std::string& path);

// Host memory frames of w x h pixels need while the command-line host
// renders them (the frames in flight and the buffers kept for reuse).
uint64_t hostBytesPerFrame(long long width, long long height);
constexpr uint64_t kDefaultMemoryBudget = 8ull << 30;
// Memory writing a frame of w x h pixels to this file name may take besides
// the frame itself: the host's strip buffers, the image library's buffers
// (whole blocks of rows in OpenEXR and TIFF, possibly the whole image in
// other formats) and the same again for the check that reads it back.
uint64_t writeBytesOf(const std::string& path, const std::string& compression, long long width, long long height);

// Rows an OpenEXR file keeps in one block, by compression (OpenImageIO's
// names); the library decodes and encodes whole blocks.
inline int exrBlockRows(const std::string& compression) {
  if (compression == "none" || compression == "rle" || compression == "zips") return 1;
  if (compression == "zip" || compression == "pxr24") return 16;
  if (compression == "piz" || compression == "b44" || compression == "b44a" || compression == "dwaa") return 32;
  return 256;  // dwab, and whatever else: the most any compression has
}

// Any format OpenImageIO reads; RGB gets alpha 1, grey is replicated into
// RGB. Rows are stored bottom to top. The declared size is checked against
// the memory budget before any pixel is read, and a read that does not
// deliver the whole image (a truncated file) is an error. Throws
// ImageFileError with a one-line message.
// The pixels come in the alpha form asked for, whatever form the file
// stores (PNG and most TIFFs straight, EXR associated). storage, when it
// has exactly the image's size, becomes the pixels without being allocated
// again (a finished frame's buffer reused for the next).
// The budget covers the frames in flight (hostBytesPerFrame), the image
// library's buffers while the file is read (it is read a strip or a group of
// tiles at a time, in its own pixel types, so that they stay small for every
// shape of frame) and alsoNeeded.
// alsoNeeded, when given, adds what the caller needs besides for a frame of
// w x h pixels (writing it, the colour library).
ImageFile readImageFile(const std::string& path, uint64_t memoryBudget = kDefaultMemoryBudget,
                        AlphaForm alpha = AlphaForm::Associated, std::vector<float> storage = {},
                        const std::function<uint64_t(long long w, long long h)>& alsoNeeded = {});
RgbaImage readImage(const std::string& path);

// What is written besides the pixels.
struct WriteOptions {
  int channels = 4;         // 3: RGB only; 4: RGBA where the format has alpha (else RGB)
  std::string colourSpace;  // stated in the file's metadata when not empty
  AlphaForm alpha = AlphaForm::Associated;  // the form of the pixels given
  std::string compression;  // one whyNotCompression accepts; empty: defaultCompression
  std::optional<SampleDepth> depth;  // one whyNotDepth accepts; none: the format's default
  // The settings that made the frame, recorded in the header where the
  // format keeps text (see readSettingsRecord), and the program's name and
  // version for its Software field; neither written when empty.
  std::string settingsRecord;
  std::string software;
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
// Whether the file format for this name stores floats (at this depth).
bool writesFloats(const std::string& path);
bool writesFloats(const std::string& path, const std::optional<SampleDepth>& depth);
// The settings record of a file written with WriteOptions::settingsRecord;
// empty when it has none or cannot be read.
std::string readSettingsRecord(const std::string& path);

// Writes to a temporary file beside the output (see createTemporaryBeside),
// checks that it reads back whole, and only then renames it into place: the
// output is either the complete new image or what it was before. A failed
// write (a full disk) is an ImageFileError whatever the format, and the
// temporary file is removed on every failure. Throws ImageFileError.
void writeImageSafely(const std::string& path, const RgbaImage& image, const std::optional<FileWindows>& windows = {},
                      const WriteOptions& options = {});
// Multiplies colour by alpha, or divides it where alpha is not 0 (colour
// with zero alpha is left as it is).
void premultiply(std::vector<float>& rgba);
void unpremultiply(std::vector<float>& rgba);
// Removes the temporary file of a write in progress, if any. Safe to call
// from a signal handler.
void removeOutputInProgress();

// Empty when an image file of this name can be written, else the reason.
// Creates nothing.
std::string whyNotWritable(const std::string& path);
// The same for any file (the folder exists and is writable; the name is not
// a folder, pipe, device or socket), whatever its format.
std::string whyNotWritableFile(const std::string& path);
// Creates a new, empty file beside path under a hidden name of fixed length,
// ".emulsa-" + 16 random hexadecimal digits + ".partial" + path's extension,
// so that it fits wherever path's own name does; never an existing file
// (O_EXCL), also on a file system shared by several machines. Returns the
// descriptor (close-on-exec) and sets temporary; -1 with errno on failure.
int createTemporaryBeside(const std::string& path, std::string& temporary);
// Empty when the file can be read as an input, else the reason.
std::string whyNotReadable(const std::string& path);

}  // namespace emulsa::host

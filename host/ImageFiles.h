// Reading and writing image files through OpenImageIO, as float RGBA.
#pragma once

#include <stdexcept>
#include <string>

#include "Instance.h"

namespace emulsa::host {

class ImageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any format OpenImageIO reads; RGB gets alpha 1, grey is replicated into
// RGB. Bounds start at (0, 0); rows are stored bottom to top. Throws
// ImageFileError.
RgbaImage readImage(const std::string& path);
// The format follows the extension; 8- and 16-bit formats get values
// clamped to 0..1, float formats keep the floats. Throws ImageFileError.
void writeImage(const std::string& path, const RgbaImage& image);
// Empty when a file of this name can be written, else the reason.
std::string whyNotWritable(const std::string& path);

}  // namespace emulsa::host

// Fuzzes the command-line host's image reading: arbitrary bytes, saved
// under one of the extensions the host meets most, go through the same
// checks and conversions as an input frame. Every outcome but a crash or a
// sanitizer report is fine: a clean frame or an ImageFileError.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ImageFiles.h"

namespace {

const char* const kExtensions[] = {".exr", ".png", ".dpx", ".tif", ".jpg", ".bmp", ".tga", ".hdr"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  const std::string path = "/tmp/emulsa-fuzz-" + std::to_string(getpid()) + ext;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  try {
    // A small budget keeps headers that promise huge frames from being read.
    const emulsa::host::ImageFile image = emulsa::host::readImageFile(path, 256ull << 20);
    if (image.image.pixels.size() != size_t(image.image.width()) * size_t(image.image.height()) * 4) __builtin_trap();
  } catch (const emulsa::host::ImageFileError&) {
  }
  std::remove(path.c_str());
  return 0;
}

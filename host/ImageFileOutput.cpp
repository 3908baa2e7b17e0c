// Writing frames: straight, or safely through a temporary file that is
// renamed into place only when it is complete.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <ctime>
#include <functional>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "ImageFileDepth.h"
#include "ImageFiles.h"
#include "LibraryMessages.h"

namespace emulsa::host {
namespace {

namespace OIIO = OpenImageIO_v2_4;
namespace fs = std::filesystem;

// The temporary file being written, for removal from a signal handler. The
// handler may run on any thread while a writer thread goes on, so a writer
// names its file and creates it only inside a CreatingFile: the handler waits
// for that step to end before it removes the file, and once it has begun no
// writer creates another file. The file thus never outlives the handler.
char g_inProgress[PATH_MAX + 1];
char g_inProgressOutput[PATH_MAX + 1];  // the output it becomes, for messages
std::atomic<int> g_haveInProgress{0};
std::atomic<pid_t> g_creatingThread{0};  // the thread inside a CreatingFile, 0 when none
std::atomic<int> g_removing{0};           // the signal handler has begun removing
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "signal handlers may use only lock-free atomics");

class CreatingFile {
 public:
  CreatingFile() {
    g_creatingThread.store(gettid());
    // The process is ending (the handler runs on another thread and exits
    // it): create nothing more.
    while (g_removing.load()) pause();
  }
  ~CreatingFile() { g_creatingThread.store(0); }
  CreatingFile(const CreatingFile&) = delete;
  CreatingFile& operator=(const CreatingFile&) = delete;
};

// Rows converted and written at a time (at most), and the most bytes a strip
// written or read back may take (at least one row): a frame-sized buffer is
// never needed, also for a frame millions of pixels wide.
constexpr int kStripRows = 64;
constexpr uint64_t kStripBytes = 8ull << 20;

// The bytes an image library writes go to a file this host opened, through
// checked system calls. The library is never shown a failed write: some
// libraries end the process when a write fails (the JPEG library calls
// exit() from inside its write call), so a failure (a full disk, an I/O
// error) is remembered, the rest of the file is dropped, and the failure is
// reported as an ordinary error once the library has finished. Sequential
// writes are gathered into a small buffer (the libraries write headers a
// few bytes at a time).
class CheckedFileOutput final : public OIIO::Filesystem::IOProxy {
 public:
  CheckedFileOutput(int fd, const std::string& name) : IOProxy(name, Write), fd_(fd) {}
  ~CheckedFileOutput() override { flushBuffer(); }
  CheckedFileOutput(const CheckedFileOutput&) = delete;
  CheckedFileOutput& operator=(const CheckedFileOutput&) = delete;

  const char* proxytype() const override { return "emulsa-checked-file"; }
  // The descriptor stays open: it belongs to the caller.
  void close() override {
    std::lock_guard lock(mutex_);
    flushBuffer();
  }
  bool seek(int64_t offset) override {
    std::lock_guard lock(mutex_);
    if (offset < 0) return false;
    m_pos = offset;
    return true;
  }
  int64_t tell() override {
    std::lock_guard lock(mutex_);
    return m_pos;
  }
  size_t write(const void* data, size_t size) override {
    std::lock_guard lock(mutex_);
    store(static_cast<const char*>(data), size, m_pos);
    m_pos += int64_t(size);
    return size;
  }
  size_t pwrite(const void* data, size_t size, int64_t offset) override {
    std::lock_guard lock(mutex_);
    store(static_cast<const char*>(data), size, offset);
    return size;
  }
  size_t read(void* data, size_t size) override {
    std::lock_guard lock(mutex_);
    const size_t n = readAt(static_cast<char*>(data), size, m_pos);
    m_pos += int64_t(n);
    return n;
  }
  size_t pread(void* data, size_t size, int64_t offset) override {
    std::lock_guard lock(mutex_);
    return readAt(static_cast<char*>(data), size, offset);
  }
  size_t size() const override {
    std::lock_guard lock(mutex_);
    return size_t(std::max(end_, bufferStart_ + int64_t(buffer_.size())));
  }

  // The errno of the first write that failed, 0 while none has.
  int error() {
    std::lock_guard lock(mutex_);
    flushBuffer();
    return error_;
  }

 private:
  static constexpr size_t kBuffer = 1 << 16;

  void store(const char* data, size_t size, int64_t offset) {
    if (error_ != 0 || size == 0) return;
    const int64_t bufferEnd = bufferStart_ + int64_t(buffer_.size());
    if (!buffer_.empty() && offset == bufferEnd && buffer_.size() + size <= kBuffer) {
      buffer_.insert(buffer_.end(), data, data + size);
      return;
    }
    flushBuffer();
    if (size >= kBuffer) {
      writeAt(data, size, offset);
      return;
    }
    buffer_.reserve(kBuffer);
    bufferStart_ = offset;
    buffer_.assign(data, data + size);
  }
  void flushBuffer() {
    if (buffer_.empty()) return;
    writeAt(buffer_.data(), buffer_.size(), bufferStart_);
    buffer_.clear();
  }
  void writeAt(const char* data, size_t size, int64_t offset) {
    while (size > 0 && error_ == 0) {
      const ssize_t n = ::pwrite(fd_, data, size, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      data += n;
      size -= size_t(n);
      offset += n;
      end_ = std::max(end_, offset);
    }
  }
  size_t readAt(char* data, size_t size, int64_t offset) {
    flushBuffer();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_, data + done, size - done, off_t(offset) + off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    return done;
  }

  const int fd_;
  int error_ = 0;
  int64_t end_ = 0;  // the end of what reached the file
  std::vector<char> buffer_;
  int64_t bufferStart_ = 0;
  mutable std::mutex mutex_;
};

// errno of a failed write as the user can act on it.
std::string writeErrorText(int err) {
  if (err == ENOSPC) return "no space left on device";
  if (err == EDQUOT) return "disk quota exceeded";
  return std::strerror(err);
}

// Whether OpenImageIO writes files of this name. OpenEXR's writer is part of
// the library; it is not created just to ask, since an EXR writer destroyed
// without having been opened reads uninitialised memory in the library.
bool hasOutputFormat(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".exr" || ext == ".sxr" || ext == ".mxr") return true;
  return OIIO::ImageOutput::create(path) != nullptr;
}

int writeStripRows(int width, int height, int channels) {
  const uint64_t rowBytes = uint64_t(width) * uint64_t(channels) * sizeof(float);
  return int(std::clamp<uint64_t>(kStripBytes / rowBytes, 1, uint64_t(std::min(height, kStripRows))));
}

std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// ---- Output depth and the settings record ----

OIIO::TypeDesc pixelTypeOf(const SampleDepth& depth) {
  if (depth.kind == SampleDepth::Kind::Float) return OIIO::TypeDesc::FLOAT;
  if (depth.kind == SampleDepth::Kind::Half) return OIIO::TypeDesc::HALF;
  return depth.bits <= 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
}

// Integer depths below their type's bits (10- and 12-bit DPX) say so.
void describeDepth(OIIO::ImageSpec& spec, const SampleDepth& depth) {
  if (!depth.floating() && depth.bits != 8 && depth.bits != 16) spec.attribute("oiio:BitsPerSample", depth.bits);
}

// Where a format keeps the settings record: a string attribute of its own
// in EXR and PNG (a text chunk), the document name in TIFF, the user data
// block in DPX, the comment in JPEG. Empty for formats that keep no text.
std::string settingsAttributeOf(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".exr" || ext == ".png") return "emulsa:settings";
  if (ext == ".tif" || ext == ".tiff") return "DocumentName";
  if (ext == ".dpx") return "dpx:UserData";
  // The JPEG comment states the colour space; EXIF's image history is kept.
  if (ext == ".jpg" || ext == ".jpeg") return "Exif:ImageHistory";
  return {};
}

void recordSettings(OIIO::ImageSpec& spec, const std::string& path, const WriteOptions& options) {
  if (!options.software.empty()) spec.attribute("Software", options.software);
  const std::string name = settingsAttributeOf(path);
  if (options.settingsRecord.empty() || name.empty()) return;
  if (name == "dpx:UserData") {
    // Bytes; the DPX header gives the block's length, not a string's end.
    spec.attribute(name, OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(options.settingsRecord.size())),
                   options.settingsRecord.data());
    return;
  }
  spec.attribute(name, options.settingsRecord);
}

std::string directoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// Why a write failed, as the user can act on it: a full device says so;
// otherwise the library's first complaint, kept short.
std::string writeFailure(const std::string& path, const std::string& why, const std::string& library) {
  struct statvfs vfs {};
  if (statvfs(directoryOf(path).c_str(), &vfs) == 0 && vfs.f_bavail == 0)
    return "cannot write " + path + ": no space left on device";
  std::string detail = oneLine(why.empty() ? library : why);
  if (const size_t cut = detail.find("; "); cut != std::string::npos) detail.resize(cut);
  if (detail.size() > 200) detail = detail.substr(0, 200) + "...";
  return "cannot write " + path + ": " + (detail.empty() ? "write failed" : detail);
}

void writeImageAs(const std::string& file, int fd, const std::string& shownName, const RgbaImage& image,
                  const std::optional<FileWindows>& windows, const WriteOptions& options);

// Some writers seek past data they failed to write, leaving holes that read
// back as zeros: a file with fewer blocks on the device than its length
// did not get all of its data written.
std::string holeProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  const long long stored = static_cast<long long>(st.st_blocks) * 512;
  if (stored + 8192 < static_cast<long long>(st.st_size)) return "the data did not reach the device";
  return {};
}

// The written file must read back as a whole image of the right size. It is
// read a strip (or a group of tiles) at a time, of at most kStripBytes or one
// row, so the check needs no frame-sized buffer whatever the frame's shape.
std::string readBackProblem(const std::string& path, int width, int height) {
  CapturedStderr library;
  auto in = OIIO::ImageInput::open(path);
  if (!in) return oneLine(OIIO::geterror() + " " + library.take());
  const OIIO::ImageSpec spec = in->spec();
  if (spec.width != width || spec.height != height) return "the written file has the wrong size";
  const auto failed = [&] { return "the written file does not read back: " + oneLine(in->geterror() + " " + library.take()); };
  // Every block is decompressed whichever channels are asked for, so the
  // first channel alone, in the file's own type, checks the whole file's
  // decoding without copying (or converting) the other channels.
  const uint64_t valueBytes = spec.channelformat(0).size();
  std::vector<unsigned char> strip;
  if (spec.tile_width > 0) {
    const int tw = spec.tile_width, th = std::max(spec.tile_height, 1);
    const uint64_t tileBytes = uint64_t(tw) * uint64_t(th) * valueBytes;
    const int across = (width + tw - 1) / tw;
    const int group = int(std::clamp<uint64_t>(kStripBytes / tileBytes, 1, uint64_t(across)));
    strip.resize(size_t(std::min(width, group * tw)) * size_t(th) * valueBytes);
    for (int y = spec.y; y < spec.y + height; y += th)
      for (int x = spec.x; x < spec.x + width; x += group * tw) {
        const int xend = std::min(x + group * tw, spec.x + width), yend = std::min(y + th, spec.y + height);
        if (!in->read_tiles(0, 0, x, xend, y, yend, spec.z, spec.z + 1, 0, 1, OIIO::TypeDesc::UNKNOWN, strip.data()) ||
            in->has_error())
          return failed();
      }
    return {};
  }
  const int rows = int(std::clamp<uint64_t>(kStripBytes / (uint64_t(width) * valueBytes), 1,
                                            uint64_t(std::min(height, kStripRows))));
  strip.resize(size_t(width) * size_t(rows) * valueBytes);
  for (int y = spec.y; y < spec.y + height; y += rows) {
    const int end = std::min(y + rows, spec.y + height);
    if (!in->read_scanlines(0, 0, y, end, 0, 0, 1, OIIO::TypeDesc::UNKNOWN, strip.data()) || in->has_error())
      return failed();
  }
  return {};
}

// Compressions each format offers, by OpenImageIO's names. EXR's pxr24, b44,
// b44a, dwaa and dwab lose precision; the others are lossless.
struct FormatCompressions {
  const char* extension;
  const char* format;
  std::vector<std::string> names;
};

const std::vector<FormatCompressions>& compressionTable() {
  static const std::vector<FormatCompressions> table = {
      {".exr", "EXR", {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"}},
      {".tif", "TIFF", {"none", "lzw", "zip", "packbits"}},
      {".tiff", "TIFF", {"none", "lzw", "zip", "packbits"}},
  };
  return table;
}

const FormatCompressions* compressionsOf(const std::string& path) {
  const std::string ext = lowerExtension(path);
  for (const FormatCompressions& f : compressionTable())
    if (ext == f.extension) return &f;
  return nullptr;
}

}  // namespace

uint64_t writeBytesOf(const std::string& path, const std::string& compression, long long width, long long height) {
  const uint64_t w = uint64_t(std::max(width, 1LL)), h = uint64_t(std::max(height, 1LL));
  const uint64_t rows = uint64_t(writeStripRows(int(w), int(h), 4));
  const uint64_t strip = rows * w * 4 * sizeof(float);
  const uint64_t readBackRows = std::clamp<uint64_t>(kStripBytes / (w * 4), 1, std::min<uint64_t>(h, kStripRows));
  const uint64_t readBack = readBackRows * w * 4;
  const std::string ext = lowerExtension(path);
  uint64_t library;
  if (ext == ".exr" || ext == ".tif" || ext == ".tiff") {
    // Float RGBA rows, the blocks a strip overlaps, encoded and decoded
    // (twice: the data and its compressed form), as written and as read back.
    const std::string c = compression.empty() ? defaultCompression(path) : compression;
    const uint64_t block = ext == ".exr" ? uint64_t(exrBlockRows(c)) : uint64_t(kStripRows);
    library = 2 * 2 * std::min(h, std::max(rows, readBackRows) + 2 * block) * w * 16;
  } else {
    // Other writers and readers may hold the whole image in its own pixel
    // type (at most four 16-bit channels), with its encoded form.
    library = 2 * 2 * h * w * 8;
  }
  return strip + readBack + library;
}

std::string defaultCompression(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".exr") return kDefaultExrCompression;
  if (ext == ".tif" || ext == ".tiff") return kDefaultTiffCompression;
  return {};
}

std::string whyNotCompression(const std::string& path, const std::string& name) {
  if (name.empty()) return {};
  const FormatCompressions* f = compressionsOf(path);
  if (!f) return "--compression applies to EXR and TIFF output only, not to " + fs::path(path).filename().string();
  if (std::find(f->names.begin(), f->names.end(), name) != f->names.end()) return {};
  std::string known;
  for (const std::string& n : f->names) known += (known.empty() ? "" : ", ") + n;
  return "unknown " + std::string(f->format) + " compression '" + name + "' (expected one of " + known + ")";
}

void writeImage(const std::string& path, const RgbaImage& image, const std::optional<FileWindows>& windows,
                const WriteOptions& options) {
  if (!hasOutputFormat(path)) throw ImageFileError("no image format for the file name " + path);
  // Non-blocking: a pipe at this name without a reader fails instead of
  // waiting; anything but a regular file is refused.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) throw ImageFileError("cannot write " + path + ": " + writeErrorText(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw ImageFileError("cannot write " + path + ": not a regular file");
  }
  try {
    writeImageAs(path, fd, path, image, windows, options);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) throw ImageFileError("cannot write " + path + ": " + writeErrorText(errno));
}

bool writesFloats(const std::string& path) { return depthsOf(path).front().floating(); }

bool writesFloats(const std::string& path, const std::optional<SampleDepth>& depth) {
  return depth ? depth->floating() : writesFloats(path);
}

namespace {

// Formats whose alpha is associated by definition; the others are written
// with straight alpha and say so.
bool storesAssociatedAlpha(const std::string& path) { return lowerExtension(path) == ".exr"; }

// The colour space in the one place each format keeps it and the reader
// finds it: EXR in its colour-space identification attribute, PNG in
// OpenImageIO's own (a text chunk), the others (TIFF, JPEG, DPX) in their
// description, where OpenImageIO's attribute is not kept.
void stateColourSpace(OIIO::ImageSpec& spec, const std::string& path, const std::string& space) {
  if (space.empty()) return;
  const std::string ext = lowerExtension(path);
  if (ext == ".exr") spec.attribute("colorInteropID", space);
  else if (ext == ".png") spec.attribute("oiio:ColorSpace", space);
  else spec.attribute("ImageDescription", "colour space: " + space);
}

void writeImageAs(const std::string& path, int fd, const std::string& shownName, const RgbaImage& image,
                  const std::optional<FileWindows>& windows, const WriteOptions& options) {
  const int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0 || image.pixels.size() != size_t(w) * size_t(h) * 4)
    throw ImageFileError("nothing to write to " + shownName);
  const std::string compression = options.compression.empty() ? defaultCompression(path) : options.compression;
  if (const std::string why = whyNotCompression(path, compression); !why.empty()) throw ImageFileError(why);
  // Declared before the writer, which may still write to it while it is
  // destroyed after an error.
  std::unique_ptr<CheckedFileOutput> proxy;
  auto out = OIIO::ImageOutput::create(path);
  if (!out) throw ImageFileError("no image format for the file name " + shownName);
  const SampleDepth depth = options.depth.value_or(depthsOf(path).front());
  if (const std::string why = whyNotDepth(path, depth); !why.empty()) throw ImageFileError(why);
  const OIIO::TypeDesc format = pixelTypeOf(depth);
  const int channels = options.channels >= 4 && out->supports("alpha") ? 4 : 3;
  const bool clampToUnit = !depth.floating();
  // Depths below the type's own are rounded to their levels here: writers
  // that shift 16-bit values down would otherwise truncate.
  const float levels = depth.floating() || depth.bits >= 16 ? 0.0f : float((1 << depth.bits) - 1);
  // Straight pixels into an associated format are premultiplied; the
  // others keep the form they were given and the file says which.
  const bool straightFile = channels == 4 && !storesAssociatedAlpha(path);
  const bool multiply = channels == 4 && options.alpha == AlphaForm::Straight && !straightFile;
  OIIO::ImageSpec spec(w, h, channels, format);
  // No creation time in the header: a frame's bytes depend only on what was
  // rendered, so frames from different processes or machines compare equal.
  spec.attribute("DateTime", "");
  if (!compression.empty()) spec.attribute("compression", compression);
  stateColourSpace(spec, path, options.colourSpace);
  if (straightFile && options.alpha == AlphaForm::Straight) spec.attribute("oiio:UnassociatedAlpha", 1);
  describeDepth(spec, depth);
  recordSettings(spec, path, options);
  if (windows && out->supports("displaywindow") && out->supports("origin")) {
    const int top = windows->originY + windows->display.y2;
    spec.full_x = windows->originX;
    spec.full_y = windows->originY;
    spec.full_width = windows->display.x2 - windows->display.x1;
    spec.full_height = windows->display.y2 - windows->display.y1;
    spec.x = windows->originX + image.bounds.x1;
    spec.y = top - image.bounds.y2;
  }
  CapturedStderr library;
  {
    // Writers that take their bytes through a proxy write into the
    // descriptor given, through checked calls (see CheckedFileOutput), and
    // are opened under the output's own name: a DPX header records it, so
    // the file does not depend on the temporary name or on the folder. The
    // few without one open the file by its name (it exists already), inside
    // CreatingFile so that an interrupt never leaves it behind.
    CreatingFile creating;
    std::string openName = path;
    if (out->supports("ioproxy")) {
      proxy = std::make_unique<CheckedFileOutput>(fd, shownName);
      if (!out->set_ioproxy(proxy.get())) throw ImageFileError(writeFailure(shownName, out->geterror(), ""));
      openName = fs::path(shownName).filename().string();
    }
    if (!out->open(openName, spec)) {
      const std::string why = out->geterror();
      throw ImageFileError(writeFailure(shownName, why, library.take()));
    }
  }
  // Files go top down, the image bottom up: each strip of file rows is
  // converted from the image's rows into a small buffer and written.
  const int stripRows = writeStripRows(w, h, channels);
  std::vector<float> strip(size_t(w) * size_t(stripRows) * size_t(channels));
  bool ok = true;
  for (int top = 0; top < h && ok; top += stripRows) {
    const int rows = std::min(stripRows, h - top);
    for (int r = 0; r < rows; ++r) {
      const float* s = image.pixels.data() + size_t(h - 1 - (top + r)) * size_t(w) * 4;
      float* d = strip.data() + size_t(r) * size_t(w) * size_t(channels);
      for (int x = 0; x < w; ++x, s += 4, d += channels)
        for (int c = 0; c < channels; ++c) {
          float v = multiply && c < 3 ? s[c] * s[3] : s[c];
          // Integer formats: NaN becomes 0 and everything else is clamped,
          // so the conversion to integers is always defined.
          if (clampToUnit) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
          if (levels > 0.0f) v = std::nearbyint(v * levels) / levels;
          d[c] = v;
        }
    }
    ok = out->write_scanlines(spec.y + top, spec.y + top + rows, 0, OIIO::TypeDesc::FLOAT, strip.data());
  }
  const bool closed = out->close();
  // A write the library was not shown to fail is the cause of whatever
  // else went wrong.
  if (proxy)
    if (const int err = proxy->error(); err != 0) {
      library.take();
      throw ImageFileError("cannot write " + shownName + ": " + writeErrorText(err));
    }
  if (!ok || !closed) {
    const std::string why = out->geterror();
    throw ImageFileError(writeFailure(shownName, why, library.take()));
  }
}

// Writes the name of the temporary file for the signal handler (and the
// exit guard) before it is created; call inside a CreatingFile.
void announceInProgress(const std::string& temporary, const std::string& output) {
  g_haveInProgress.store(0);
  std::memcpy(g_inProgress, temporary.c_str(), temporary.size() + 1);
  const size_t n = std::min(output.size(), size_t(PATH_MAX));
  std::memcpy(g_inProgressOutput, output.c_str(), n);
  g_inProgressOutput[n] = '\0';
  g_haveInProgress.store(1);
}

// A library that ends the process (exit()) while a frame is being written
// is treated as a failure of that write: the temporary file is removed and
// the one line says so, with the image-file exit status.
extern "C" void onExitWhileWriting() {
  if (!g_haveInProgress.load()) return;
  removeOutputInProgress();
  std::fprintf(hostMessages(), "emulsa: cannot write %s: the image library ended the process while writing it\n",
               g_inProgressOutput);
  _exit(4);
}

std::string randomHex16() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
    // No entropy yet: the time, the process and the thread still differ
    // between writers (and O_EXCL settles the rest).
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(now.tv_sec) << 20 ^ uint64_t(getpid()) << 40 ^
           uint64_t(gettid());
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

int createTemporary(const std::string& path, std::string& temporary,
                    const std::function<void(const std::string&)>& beforeCreate) {
  const fs::path target(path);
  // The extension picks the format. Image formats have short ones; a name
  // whose extension is long names no format and is never written anyway.
  std::string extension = target.extension().string();
  if (extension.size() > 16) extension.resize(16);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = ".emulsa-";
    name.append(randomHex16()).append(".partial").append(extension);
    temporary = (target.parent_path() / name).string();
    if (temporary.size() > PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (beforeCreate) beforeCreate(temporary);
    const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int createTemporaryBeside(const std::string& path, std::string& temporary) {
  return createTemporary(path, temporary, {});
}

void writeImageSafely(const std::string& path, const RgbaImage& image, const std::optional<FileWindows>& windows,
                      const WriteOptions& options) {
  if (const std::string why = whyNotWritable(path); !why.empty()) throw ImageFileError("cannot write output: " + why);
  static std::once_flag guard;
  std::call_once(guard, [] { std::atexit(onExitWhileWriting); });
  std::string temporary;
  int fd = -1;
  const auto discard = [&] {
    g_haveInProgress.store(0);
    if (fd >= 0) close(fd);
    if (!temporary.empty()) unlink(temporary.c_str());
  };
  try {
    {
      // Named for the signal handler just before the file is created (see
      // CreatingFile).
      CreatingFile creating;
      fd = createTemporary(path, temporary, [&](const std::string& name) { announceInProgress(name, path); });
      if (fd < 0) {
        const int err = errno;
        g_haveInProgress.store(0);
        temporary.clear();
        throw ImageFileError("cannot write " + path + ": " + writeErrorText(err));
      }
    }
    writeImageAs(temporary, fd, path, image, windows, options);
    // Flushed to the device, so that a full disk or an I/O error shows now
    // and not after the rename.
    std::string problem;
    if (fsync(fd) != 0) problem = writeErrorText(errno);
    const int closed = close(fd);
    fd = -1;
    if (problem.empty() && closed != 0) problem = writeErrorText(errno);
    if (problem.empty()) problem = holeProblem(temporary);
    if (problem.empty()) problem = readBackProblem(temporary, image.width(), image.height());
    if (!problem.empty()) throw ImageFileError(writeFailure(path, problem, ""));
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
      throw ImageFileError("cannot write " + path + ": " + std::strerror(errno));
    g_haveInProgress.store(0);
  } catch (...) {
    discard();
    throw;
  }
  // Make the rename itself durable.
  const int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

std::string readSettingsRecord(const std::string& path) {
  const std::string name = settingsAttributeOf(path);
  if (name.empty()) return {};
  CapturedStderr library;
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    OIIO::geterror();
    return {};
  }
  const OIIO::ImageSpec& spec = in->spec();
  const OIIO::ParamValue* value = spec.find_attribute(name);
  if (!value) return {};
  if (value->type().basetype == OIIO::TypeDesc::UINT8)
    return std::string(static_cast<const char*>(value->data()), size_t(value->type().basevalues()));
  return spec.get_string_attribute(name);
}

void removeOutputInProgress() {
  g_removing.store(1);
  // Another thread may be creating the file it has just named: let it finish
  // (it creates nothing after this), at most for about two seconds.
  const pid_t self = gettid();
  for (int waited = 0; waited < 2000; ++waited) {
    const pid_t creating = g_creatingThread.load();
    if (creating == 0 || creating == self) break;
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
  if (g_haveInProgress.load()) unlink(g_inProgress);
  g_haveInProgress.store(0);
}

std::string whyNotWritableFile(const std::string& path) {
  const std::string dir = directoryOf(path);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return "no such directory " + dir;
  if (access(dir.c_str(), W_OK) != 0) return "directory " + dir + " is not writable";
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 || stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return path + " is a directory";
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
      return path + " is not a regular file (a pipe, device or socket is never written)";
  }
  return {};
}

std::string whyNotWritable(const std::string& path) {
  if (!hasOutputFormat(path)) return "no image format for the file name " + path;
  return whyNotWritableFile(path);
}

}  // namespace emulsa::host

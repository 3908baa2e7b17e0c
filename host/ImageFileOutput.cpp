// Writing frames: straight, or safely through a temporary file that is
// renamed into place only when it is complete.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// Rows converted and written (or read back) at a time: a frame-sized buffer
// is never needed.
constexpr int kStripRows = 64;

std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Pixel type written for a file name: floats where the format keeps them.
OIIO::TypeDesc formatFor(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".exr" || ext == ".tif" || ext == ".tiff" || ext == ".pfm" || ext == ".hdr") return OIIO::TypeDesc::FLOAT;
  if (ext == ".dpx" || ext == ".cin") return OIIO::TypeDesc::UINT16;
  return OIIO::TypeDesc::UINT8;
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

void writeImageAs(const std::string& file, const std::string& shownName, const RgbaImage& image,
                  const std::optional<FileWindows>& windows, const WriteOptions& options,
                  const std::function<void()>& announce);

// Flushes a written file to the device, so that a full disk or an I/O error
// shows now and not after the rename.
std::string syncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const int synced = fsync(fd);
  const int err = errno;
  close(fd);
  return synced == 0 ? std::string() : std::strerror(err);
}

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
// read a strip at a time, so the check needs no frame-sized buffer.
std::string readBackProblem(const std::string& path, int width, int height) {
  CapturedStderr library;
  auto in = OIIO::ImageInput::open(path);
  if (!in) return oneLine(OIIO::geterror() + " " + library.take());
  const OIIO::ImageSpec spec = in->spec();
  if (spec.width != width || spec.height != height) return "the written file has the wrong size";
  const auto failed = [&] { return "the written file does not read back: " + oneLine(in->geterror() + " " + library.take()); };
  if (spec.tile_width > 0) {
    std::vector<float> pixels(size_t(width) * size_t(height) * size_t(spec.nchannels));
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data()) || in->has_error()) return failed();
    return {};
  }
  // Every scanline block is decompressed whichever channels are asked for,
  // so the first channel alone, in the file's own type, checks the whole
  // file's decoding without copying (or converting) the other channels.
  std::vector<unsigned char> strip(size_t(width) * size_t(kStripRows) * spec.channelformat(0).size());
  for (int y = spec.y; y < spec.y + height; y += kStripRows) {
    const int end = std::min(y + kStripRows, spec.y + height);
    if (!in->read_scanlines(0, 0, y, end, 0, 0, 1, OIIO::TypeDesc::UNKNOWN, strip.data()) ||
        in->has_error())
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
  writeImageAs(path, path, image, windows, options, {});
}

bool writesFloats(const std::string& path) { return formatFor(path) == OIIO::TypeDesc::FLOAT; }

namespace {

// Formats whose alpha is associated by definition; the others are written
// with straight alpha and say so.
bool storesAssociatedAlpha(const std::string& path) { return lowerExtension(path) == ".exr"; }

void writeImageAs(const std::string& path, const std::string& shownName, const RgbaImage& image,
                  const std::optional<FileWindows>& windows, const WriteOptions& options,
                  const std::function<void()>& announce) {
  // Declared before the writer, which may still write to it while it is
  // destroyed after an error.
  std::unique_ptr<OIIO::Filesystem::IOFile> proxy;
  auto out = OIIO::ImageOutput::create(path);
  if (!out) throw ImageFileError("no image format for the file name " + path);
  const int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0 || image.pixels.size() != size_t(w) * size_t(h) * 4)
    throw ImageFileError("nothing to write to " + path);
  const std::string compression = options.compression.empty() ? defaultCompression(path) : options.compression;
  if (const std::string why = whyNotCompression(path, compression); !why.empty()) throw ImageFileError(why);
  const OIIO::TypeDesc format = formatFor(path);
  const int channels = options.channels >= 4 && out->supports("alpha") ? 4 : 3;
  const bool clampToUnit = format != OIIO::TypeDesc::FLOAT;
  // Straight pixels into an associated format are premultiplied; the
  // others keep the form they were given and the file says which.
  const bool straightFile = channels == 4 && !storesAssociatedAlpha(path);
  const bool multiply = channels == 4 && options.alpha == AlphaForm::Straight && !straightFile;
  OIIO::ImageSpec spec(w, h, channels, format);
  // No creation time in the header: a frame's bytes depend only on what was
  // rendered, so frames from different processes or machines compare equal.
  spec.attribute("DateTime", "");
  if (!compression.empty()) spec.attribute("compression", compression);
  if (!options.colourSpace.empty()) {
    // PNG and JPEG keep OpenImageIO's own attribute; EXR states it in the
    // header attribute for colour-space identification; TIFF in its
    // description.
    spec.attribute("oiio:ColorSpace", options.colourSpace);
    const std::string ext = lowerExtension(path);
    if (ext == ".exr") spec.attribute("colorInteropID", options.colourSpace);
    if (ext == ".tif" || ext == ".tiff") spec.attribute("ImageDescription", "colour space: " + options.colourSpace);
  }
  if (straightFile && options.alpha == AlphaForm::Straight) spec.attribute("oiio:UnassociatedAlpha", 1);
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
    CreatingFile creating;
    if (announce) announce();
    // A DPX header records the name the file is opened under. The writer gets
    // the output's own name, and the bytes go to path (the temporary file), so
    // the file does not depend on the temporary name or on the folder.
    std::string openName = path;
    if (lowerExtension(path) == ".dpx" && out->supports("ioproxy")) {
      proxy = std::make_unique<OIIO::Filesystem::IOFile>(path, OIIO::Filesystem::IOProxy::Write);
      if (!proxy->handle()) throw ImageFileError(writeFailure(shownName, std::strerror(errno), ""));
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
  std::vector<float> strip(size_t(w) * size_t(std::min(h, kStripRows)) * size_t(channels));
  bool ok = true;
  for (int top = 0; top < h && ok; top += kStripRows) {
    const int rows = std::min(kStripRows, h - top);
    for (int r = 0; r < rows; ++r) {
      const float* s = image.pixels.data() + size_t(h - 1 - (top + r)) * size_t(w) * 4;
      float* d = strip.data() + size_t(r) * size_t(w) * size_t(channels);
      for (int x = 0; x < w; ++x, s += 4, d += channels)
        for (int c = 0; c < channels; ++c) {
          float v = multiply && c < 3 ? s[c] * s[3] : s[c];
          // Integer formats: NaN becomes 0 and everything else is clamped,
          // so the conversion to integers is always defined.
          if (clampToUnit) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
          d[c] = v;
        }
    }
    ok = out->write_scanlines(spec.y + top, spec.y + top + rows, 0, OIIO::TypeDesc::FLOAT, strip.data());
  }
  const bool closed = out->close();
  if (!ok || !closed) {
    const std::string why = out->geterror();
    throw ImageFileError(writeFailure(shownName, why, library.take()));
  }
  // The proxy's buffered bytes must reach the file now: its destructor
  // would drop a failure to write them.
  if (proxy && (std::fflush(proxy->handle()) != 0 || std::ferror(proxy->handle())))
    throw ImageFileError(writeFailure(shownName, std::strerror(errno), library.take()));
}

// This machine's name, reduced to characters that are safe in a file name.
std::string hostNameForFiles() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "host";
  std::string name(host);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  return name.substr(0, 64);
}

}  // namespace

void writeImageSafely(const std::string& path, const RgbaImage& image, const std::optional<FileWindows>& windows,
                      const WriteOptions& options) {
  if (const std::string why = whyNotWritable(path); !why.empty()) throw ImageFileError("cannot write output: " + why);
  const fs::path target(path);
  // Hidden, beside the output (so the rename stays on one file system), with
  // the output's extension (which picks the format). The machine's name and
  // the process id keep two writers of one frame apart, also on a shared
  // file system of a render farm.
  std::string name = ".";
  name.append(target.stem().string()).append(".emulsa-").append(hostNameForFiles()).append("-");
  name.append(std::to_string(getpid()));
  name.append(".partial").append(target.extension().string());
  const std::string temporary = (target.parent_path() / name).string();
  if (temporary.size() > PATH_MAX) throw ImageFileError("cannot write " + path + ": the path is too long");
  // Named for the signal handler just before the file is created (see
  // CreatingFile).
  const auto announce = [&] {
    std::memcpy(g_inProgress, temporary.c_str(), temporary.size() + 1);
    g_haveInProgress.store(1);
  };
  const auto discard = [&] {
    g_haveInProgress.store(0);
    unlink(temporary.c_str());
  };
  try {
    writeImageAs(temporary, path, image, windows, options, announce);
    std::string problem = syncFile(temporary);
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

std::string whyNotWritable(const std::string& path) {
  auto out = OIIO::ImageOutput::create(path);
  if (!out) return "no image format for the file name " + path;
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

}  // namespace emulsa::host

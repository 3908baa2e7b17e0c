// emulsa render: frames from image files through a plug-in's filter
// context into image files.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bundle.h"
#include "Cli.h"
#include "CliColour.h"
#include "CliFrameLoop.h"
#include "CliParams.h"
#include "CudaFrames.h"
#include "FrameList.h"
#include "HostState.h"
#include "ImageFiles.h"
#include "Instance.h"
#include "OpenClDevice.h"
#include "PixelFormats.h"
#include "Progress.h"
#include "SuiteParts.h"
#include "Sequence.h"

namespace emulsa::host {
namespace {

struct RenderOptions {
  std::string bundle;
  std::string pluginId;
  std::vector<std::pair<std::string, std::string>> settings;
  std::optional<std::vector<long>> frames;
  std::optional<Chunk> chunk;
  bool skipExisting = false;
  unsigned threads = 0;
  std::optional<double> time;
  std::string input;
  std::string output;
  uint64_t memoryLimit = kDefaultMemoryBudget;
  bool openCL = false;  // --backend opencl
  unsigned openCLPlatform = 0;
  unsigned openCLDevice = 0;
  bool cuda = false;  // --backend cuda
  std::string compression;  // --compression
};

// A size in bytes with an optional K, M or G (powers of 1024).
bool parseSize(const std::string& text, uint64_t& out) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || !end) return false;
  const std::string unit = end;
  int shift = 0;
  if (unit == "K" || unit == "k") shift = 10;
  else if (unit == "M" || unit == "m") shift = 20;
  else if (unit == "G" || unit == "g") shift = 30;
  else if (!unit.empty()) return false;
  if (n == 0 || n > (~0ull >> shift)) return false;
  out = uint64_t(n) << shift;
  return true;
}

// Frame lists and chunks that cannot be read are command-line errors.
template <typename Parse>
auto parseFrameOption(Parse parse, const std::string& text) {
  try {
    return parse(text);
  } catch (const FrameListError& e) {
    throw UsageError(e.what());
  }
}

RenderOptions parseOptions(const std::vector<std::string>& args, const std::string& argv0) {
  RenderOptions o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError("option " + a + " needs a value");
      return args[++i];
    };
    if (a == "--bundle") {
      o.bundle = value();
    } else if (a == "--plugin") {
      o.pluginId = value();
    } else if (a == "--set") {
      o.settings.push_back(parseSetting(value()));
    } else if (a == "--frames") {
      o.frames = parseFrameOption(parseFrameList, value());
    } else if (a == "--chunk") {
      o.chunk = parseFrameOption(parseChunk, value());
    } else if (a == "--skip-existing") {
      o.skipExisting = true;
    } else if (a == "--threads") {
      o.threads = parseThreadCount(value());
    } else if (a == "--backend") {
      const std::string& s = value();
      if (s == "cpu" || s == "opencl" || s == "cuda") {
        o.openCL = s == "opencl";
        o.cuda = s == "cuda";
      } else {
        throw UsageError("bad back-end '" + s + "' (expected cpu, opencl or cuda)");
      }
    } else if (a == "--opencl-platform" || a == "--opencl-device") {
      long n = 0;
      const std::string& s = value();
      if (!parseInt(s, 0, 1023, n)) throw UsageError("bad " + a.substr(2) + " index '" + s + "' (expected 0 to 1023)");
      (a == "--opencl-platform" ? o.openCLPlatform : o.openCLDevice) = unsigned(n);
    } else if (a == "--verbose") {
      HostState::get().printLogMessages = true;
    } else if (a == "--memory-limit") {
      const std::string& s = value();
      if (!parseSize(s, o.memoryLimit)) throw UsageError("bad memory limit '" + s + "' (expected a size like 512M or 8G)");
    } else if (a == "--compression") {
      o.compression = value();
    } else if (a == "--time") {
      o.time = parseTime(value());
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2)
    throw UsageError("render needs INPUT and OUTPUT (got " + std::to_string(positional.size()) + " file names)");
  o.input = positional[0];
  o.output = positional[1];
  if (o.bundle.empty()) o.bundle = defaultBundlePath(argv0);
  if (const std::string why = whyNotCompression(o.output, o.compression); !why.empty()) throw UsageError(why);
  return o;
}

// With --chunk or --skip-existing, summary says which frames this run
// covers and how many of them it leaves alone.
std::vector<FrameJob> planFrames(const RenderOptions& o, std::string& summary) {
  namespace fs = std::filesystem;
  const auto in = parseSequence(o.input);
  const auto out = parseSequence(o.output);
  std::vector<FrameJob> jobs;
  if (!in) {
    if (o.frames)
      throw UsageError("--frames needs a numbered sequence as INPUT (frame.####.exr); a single file renders at --time");
    if (o.chunk) throw UsageError("--chunk needs a numbered INPUT sequence");
    if (const std::string why = whyNotReadable(o.input); !why.empty()) throw UsageError(why);
    const double time = o.time.value_or(0.0);
    const std::string output = out ? framePath(*out, std::lround(time)) : o.output;
    if (o.skipExisting && outputComplete(output)) {
      summary = "emulsa: " + output + " is complete; nothing to render";
      return jobs;
    }
    jobs.push_back({time, o.input, output});
    return jobs;
  }
  std::vector<long> frames;
  if (o.frames) {
    frames = *o.frames;
  } else {
    frames = framesOnDisk(*in);
    if (frames.empty()) throw UsageError("no input frames found for " + o.input);
  }
  if (frames.size() > 1 && !out) throw UsageError("OUTPUT must be a numbered sequence when rendering several frames");
  if (o.chunk) {
    frames = framesOfChunk(frames, *o.chunk);
    summary = "emulsa: chunk " + std::to_string(o.chunk->index) + "/" + std::to_string(o.chunk->count) + ": ";
    summary += frames.empty() ? "no frames" : std::to_string(frames.size()) + " frames (" + std::to_string(frames.front()) +
                                                  " to " + std::to_string(frames.back()) + ")";
  } else if (o.skipExisting) {
    summary = "emulsa: " + std::to_string(frames.size()) + " frames";
  }
  size_t complete = 0;
  for (long f : frames) {
    const std::string output = out ? framePath(*out, f) : o.output;
    if (o.skipExisting && outputComplete(output)) {
      ++complete;
      continue;
    }
    const std::string path = framePath(*in, f);
    if (const std::string why = whyNotReadable(path); !why.empty())
      throw UsageError(fs::exists(path) ? why : "input frame not found: " + path);
    jobs.push_back({double(f), path, output});
  }
  if (o.skipExisting && !frames.empty())
    summary += ", " + std::to_string(complete) + " already complete, " + std::to_string(jobs.size()) + " to render";
  return jobs;
}

std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& item : items) s += (s.empty() ? "" : ", ") + item;
  return s.empty() ? "none" : s;
}

// Frames are converted into the clips' formats; refuse plug-ins whose
// formats the host cannot make, naming what they declared.
void checkClipFormats(Instance& instance) {
  Effect& e = instance.effect();
  for (const auto& clip : e.clips) {
    const ClipFormat format = instance.clipFormat(clip->name);
    if (!hostConvertsDepth(format.depth))
      throw HostError(kOfxStatErrUnsupported,
                      "plug-in " + instance.plugin().info().identifier + " supports only pixel depths " +
                          joined(e.props.getStrings(kOfxImageEffectPropSupportedPixelDepths)) +
                          "; emulsa renders OfxBitDepthByte, OfxBitDepthShort or OfxBitDepthFloat");
    if (componentCount(format.components) == 0)
      throw HostError(kOfxStatErrUnsupported,
                      "clip " + clip->name + " of plug-in " + instance.plugin().info().identifier +
                          " supports only components " +
                          joined(clip->props.getStrings(kOfxImageEffectPropSupportedComponents)) +
                          "; emulsa renders OfxImageComponentRGBA, OfxImageComponentRGB or OfxImageComponentAlpha");
  }
}

// No output may replace an input, whatever the spelling (relative paths,
// links, a pattern onto itself), and every output must be writable before
// the first frame is rendered.
void checkOutputs(const std::vector<FrameJob>& jobs) {
  std::set<std::pair<dev_t, ino_t>> inputs;
  for (const FrameJob& job : jobs) {
    struct stat st {};
    if (stat(job.input.c_str(), &st) == 0) inputs.emplace(st.st_dev, st.st_ino);
  }
  for (const FrameJob& job : jobs) {
    if (const std::string why = whyNotWritable(job.output); !why.empty())
      throw UsageError("cannot write output: " + why);
    struct stat st {};
    if (stat(job.output.c_str(), &st) == 0 && inputs.count({st.st_dev, st.st_ino}))
      throw UsageError("output " + job.output + " would replace an input of this render; choose another name");
  }
}

// The terminal's stderr, kept aside: library calls borrow descriptor 2.
int g_interruptMessageFd = STDERR_FILENO;

// On SIGINT or SIGTERM the frame being written is abandoned (its temporary
// file removed); finished frames stay.
extern "C" void onInterrupt(int signal) {
  removeOutputInProgress();
  static const char message[] = "emulsa: interrupted; the frame in progress was not written\n";
  [[maybe_unused]] const ssize_t n = write(g_interruptMessageFd, message, sizeof message - 1);
  _exit(128 + signal);
}

void handleInterrupts() {
  if (const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3); fd >= 0) g_interruptMessageFd = fd;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // A signal the caller ignored stays ignored: under nohup a hang-up, in a
  // background job of a shell without job control an interrupt, must not
  // stop the render.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

}  // namespace

int runRender(const std::vector<std::string>& args, const std::string& argv0) {
  namespace fs = std::filesystem;
  std::vector<std::string> rest = args;
  const ColourOptions colourOptions = takeColourOptions(rest);
  const bool quiet = takeQuietOption(rest);
  const RenderOptions o = parseOptions(rest, argv0);
  FrameColour colour(colourOptions, o.bundle, o.memoryLimit);
  std::string summary;
  const std::vector<FrameJob> jobs = planFrames(o, summary);
  checkOutputs(jobs);
  if (!summary.empty()) std::fprintf(stderr, "%s\n", summary.c_str());
  if (jobs.empty()) return 0;
  handleInterrupts();

  // The device is opened first: without one the render stops before any work.
  std::unique_ptr<CudaFrames> cuda;
  if (o.cuda) {
    cuda = openCudaFrames();
    announceCudaRender(true);
  }

  auto bundle = Bundle::open(o.bundle);
  Plugin& plugin = bundle->plugin(o.pluginId);
  if (cuda && plugin.descriptor().props.getString(kOfxImageEffectPropCudaRenderSupported) != "true")
    throw HostError(kOfxStatErrUnsupported, "plug-in " + plugin.info().identifier + " does not render with CUDA");
  const std::string context =
      plugin.supportsContext(kOfxImageEffectContextFilter) ? kOfxImageEffectContextFilter : kOfxImageEffectContextGeneral;
  auto instance = plugin.createInstance(context);
  checkClipFormats(*instance);
  for (const auto& [name, value] : o.settings) applySetting(*instance, name, value);
  colour.useEffect(*instance);
  // What the colour library loads for these files counts from the first
  // frame on (frames of a sequence share their extensions).
  std::set<std::pair<std::string, std::string>> kinds;
  for (const FrameJob& job : jobs)
    if (kinds.emplace(fs::path(job.input).extension().string(), fs::path(job.output).extension().string()).second)
      colour.admitConversions(job.input, job.output);

  std::unique_ptr<OpenClDevice> device;
  if (o.openCL) {
    const PropertySet& p = plugin.descriptor().props;
    const Property* announced = p.find(kOfxImageEffectPropOpenCLRenderSupported);
    if (!announced || announced->type != PropType::String || p.getString(kOfxImageEffectPropOpenCLRenderSupported) != "true")
      throw HostError(kOfxStatErrUnsupported, "the plug-in does not render with OpenCL buffers");
    std::string error;
    device = OpenClDevice::open(o.openCLPlatform, o.openCLDevice, error);
    if (!device) throw HostError(kOfxStatErrUnsupported, error);
  }

  Progress progress = Progress::forStderr(jobs.size(), quiet);
  FrameLoopOptions loop;
  loop.memoryLimit = o.memoryLimit;
  loop.threads = o.threads;
  loop.openCLDevice = device.get();
  loop.cudaFrames = cuda.get();
  loop.compression = o.compression;
  renderFrames(*instance, jobs, colour, loop, progress);
  return 0;
}

}  // namespace emulsa::host

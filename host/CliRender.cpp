// emulsa render: frames from image files (or none, for a generator)
// through a plug-in into image files: which context, which file feeds which
// clip, which frames.
#include <algorithm>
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
#include "device/ByteSize.h"
#include "Cli.h"
#include "CliClips.h"
#include "CliColour.h"
#include "CliFrameLoop.h"
#include "CliParams.h"
#include "CliPlugins.h"
#include "CliRenderOptions.h"
#include "CliSettingsRecord.h"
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

// The input that sets the frames and is read ahead frame by frame: the
// positional INPUT, else the --clip of Source or the first --clip, a
// sequence before a still. Empty when nothing is given.
std::string primaryInput(const RenderOptions& o) {
  if (!o.input.empty()) return o.input;
  const std::pair<std::string, std::string>* pick = nullptr;
  const auto consider = [&](bool sequencesOnly, bool sourceOnly) {
    for (const auto& clip : o.clips)
      if (!pick && (!sequencesOnly || parseSequence(clip.second)) &&
          (!sourceOnly || clip.first == kOfxImageEffectSimpleSourceClipName))
        pick = &clip;
  };
  consider(true, true);
  consider(true, false);
  consider(false, true);
  consider(false, false);
  return pick ? pick->second : std::string();
}

// Where files of the sequence exist with another padding: which pattern
// finds them.
std::string paddingHint(const SequencePattern& pattern, const std::string& input) {
  const int width = paddingOnDisk(pattern);
  if (width == 0) return {};
  SequencePattern padded = pattern;
  padded.width = width;
  long example = 0;
  for (long f : framesOnDisk(padded))
    if (std::to_string(f).size() <= size_t(width)) {
      example = f;
      break;
    }
  return " (files there are numbered with " + std::to_string(width) + (width == 1 ? " digit" : " digits") + ", like " +
         framePath(padded, example) + ": try " + withPadding(input, width) + ")";
}

void checkInputFrame(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return;
  if (const std::string why = whyNotReadable(path); !why.empty())
    throw UsageError(fs::exists(path) ? why : "input frame not found: " + path);
}

struct FramePlan {
  std::vector<FrameJob> jobs;
  // With --skip-existing: the frames whose output is complete, rendered
  // again only when their recorded settings differ (see recheckComplete).
  std::vector<FrameJob> complete;
  size_t frameCount = 0;  // of this run, complete ones included
  bool sequence = false;  // frames of a sequence (else a single frame)
  std::string summary;  // with --chunk: what this run covers
  std::pair<double, double> range{0.0, 0.0};  // of every frame asked for, whatever part this run renders
};

FramePlan planFrames(const RenderOptions& o, const std::string& input) {
  namespace fs = std::filesystem;
  const auto in = input.empty() ? std::nullopt : parseSequence(input);
  const auto out = parseSequence(o.output);
  FramePlan plan;
  std::vector<FrameJob>& jobs = plan.jobs;
  std::string& summary = plan.summary;
  // Without an input, --frames says which frames to make.
  if (!in && !(input.empty() && o.frames)) {
    if (o.frames)
      throw UsageError("--frames needs a numbered sequence as INPUT (frame.####.exr); a single file renders at --time");
    if (o.chunk) throw UsageError("--chunk needs a numbered INPUT sequence (or, without an input, --frames)");
    if (!input.empty())
      if (const std::string why = whyNotReadable(input); !why.empty()) throw UsageError(why);
    // A single file named with a frame number is that frame.
    const std::optional<long> named = input.empty() ? std::nullopt : frameNumberInName(input);
    const double time = o.time ? *o.time : named ? double(*named) : 0.0;
    plan.range = {time, time};
    const std::string output = out ? framePath(*out, std::lround(time)) : o.output;
    plan.frameCount = 1;
    if (o.skipExisting && outputComplete(output)) plan.complete.push_back({time, input, output});
    else jobs.push_back({time, input, output});
    return plan;
  }
  std::vector<long> frames;
  if (o.frames) {
    frames = *o.frames;
  } else {
    frames = framesOnDisk(*in);
    if (frames.empty()) throw UsageError("no input frames found for " + input + paddingHint(*in, input));
  }
  plan.range = {double(frames.front()), double(frames.back())};
  if (frames.size() > 1 && !out) throw UsageError("OUTPUT must be a numbered sequence when rendering several frames");
  if (o.chunk) {
    frames = framesOfChunk(frames, *o.chunk);
    summary = "emulsa: chunk " + std::to_string(o.chunk->index) + "/" + std::to_string(o.chunk->count) + ": ";
    summary += frames.empty() ? "no frames" : std::to_string(frames.size()) + " frames (" + std::to_string(frames.front()) +
                                                  " to " + std::to_string(frames.back()) + ")";
  }
  plan.sequence = true;
  plan.frameCount = frames.size();
  for (long f : frames) {
    const std::string output = out ? framePath(*out, f) : o.output;
    const std::string path = in ? framePath(*in, f) : std::string();
    if (o.skipExisting && outputComplete(output)) {
      plan.complete.push_back({double(f), path, output});
      continue;
    }
    checkInputFrame(path);
    jobs.push_back({double(f), path, output});
  }
  return plan;
}

// Complete outputs made with other settings than this render's are
// rendered again (their inputs must then exist); the others are left. The
// one line says how many of each.
void recheckComplete(FramePlan& plan, const std::string& record) {
  size_t again = 0;
  for (const FrameJob& job : plan.complete)
    if (recordedSettingsDiffer(readSettingsRecord(job.output), record)) {
      checkInputFrame(job.input);
      plan.jobs.push_back(job);
      ++again;
    }
  std::sort(plan.jobs.begin(), plan.jobs.end(), [](const FrameJob& a, const FrameJob& b) { return a.time < b.time; });
  const size_t kept = plan.complete.size() - again;
  std::string& s = plan.summary;
  if (!plan.sequence) {
    if (kept) s = "emulsa: " + plan.complete.front().output + " is complete; nothing to render";
    else if (again) s = "emulsa: " + plan.complete.front().output + " was made with other settings; rendering it again";
    return;
  }
  if (s.empty()) s = "emulsa: " + std::to_string(plan.frameCount) + " frames";
  if (plan.frameCount == 0) return;
  s += ", " + std::to_string(kept) + " already complete, " + std::to_string(plan.jobs.size()) + " to render";
  if (again) s += " (" + std::to_string(again) + " of them made with other settings before)";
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
void checkOutputs(const std::vector<FrameJob>& jobs, const RenderOptions& o) {
  std::set<std::pair<dev_t, ino_t>> inputs;
  const auto note = [&inputs](const std::string& path) {
    struct stat st {};
    if (!path.empty() && stat(path.c_str(), &st) == 0) inputs.emplace(st.st_dev, st.st_ino);
  };
  for (const FrameJob& job : jobs) {
    note(job.input);
    for (const auto& [clip, path] : o.clips) note(ClipFiles(clip, path).pathAt(job.time));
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

// With --verbose: the working-memory budget the film look reads from the
// environment, as it will read it (a setting that is not a size leaves its
// default of 8 GiB).
void reportPluginBudget() {
  const char* text = std::getenv("EMULSA_MEMORY_BUDGET");
  if (text == nullptr || *text == '\0') {
    std::fprintf(stderr, "emulsa: EMULSA_MEMORY_BUDGET unset: the film look's budget is 8 GiB\n");
  } else if (const std::optional<uint64_t> bytes = parseByteSize(text)) {
    std::fprintf(stderr, "emulsa: EMULSA_MEMORY_BUDGET '%s': the film look's budget is %llu bytes\n", text,
                 static_cast<unsigned long long>(*bytes));
  } else {
    std::fprintf(stderr, "emulsa: EMULSA_MEMORY_BUDGET '%s' is not a size (like 2G or 512MiB): the film look's "
                 "budget is 8 GiB\n", text);
  }
}

int runRender(const std::vector<std::string>& args, const std::string& argv0) {
  const RenderOptions o = parseRenderOptions(args, argv0);
  if (HostState::get().printLogMessages) reportPluginBudget();
  FrameColour colour(o.colour, o.bundle, o.memoryLimit);
  const std::string input = primaryInput(o);
  // --check-only: everything that needs no input file and no device.
  FramePlan plan = o.checkOnly ? FramePlan{} : planFrames(o, input);
  if (!o.checkOnly && plan.jobs.empty() && plan.complete.empty()) {
    if (!plan.summary.empty()) std::fprintf(stderr, "%s\n", plan.summary.c_str());
    return 0;
  }

  // The device is opened first: without one the render stops before any work.
  std::unique_ptr<CudaFrames> cuda;
  if (o.cuda && !o.checkOnly) {
    cuda = openCudaFrames();
    announceCudaRender(true);
  }

  auto bundle = Bundle::open(o.bundle);
  Plugin& plugin = bundle->plugin(o.pluginId, o.pluginVersion);
  if (o.cuda && plugin.descriptor().props.getString(kOfxImageEffectPropCudaRenderSupported) != "true")
    throw HostError(kOfxStatErrUnsupported, "plug-in " + plugin.info().identifier + " does not render with CUDA");
  auto instance = plugin.createInstance(chooseContext(plugin, o));
  checkClipFormats(*instance);
  const std::vector<ClipFiles> clips = resolveClips(*instance, o);
  // The settings are applied (and checked) before anything is read; the
  // record of them decides which complete outputs are made again.
  for (const auto& [name, value] : o.settings) applySetting(*instance, name, value);
  // The I/O space a photo is worked in is part of the settings recorded.
  if (!plan.jobs.empty())
    colour.preferDisplaySpace(*instance, plan.jobs.front().input, plan.jobs.front().output, o.settings, o.depth);
  colour.useEffect(*instance);
  if (o.checkOnly) {
    std::fprintf(stderr, "emulsa: the render's options and settings are valid for %s\n",
                 plugin.info().identifier.c_str());
    return 0;
  }
  const std::string record = settingsRecord(*instance, o, colour.effectSpace());
  if (o.skipExisting) recheckComplete(plan, record);
  const std::vector<FrameJob>& jobs = plan.jobs;
  checkOutputs(jobs, o);
  if (!plan.summary.empty()) std::fprintf(stderr, "%s\n", plan.summary.c_str());
  if (jobs.empty()) return 0;

  const ClipFiles* source = nullptr;
  for (const ClipFiles& clip : clips)
    if (!source && clip.path == input) source = &clip;
  std::vector<double> times;
  for (const FrameJob& job : jobs) times.push_back(job.time);
  checkClipFrames(*instance, clips, source, times);
  const OfxRectI project = connectClips(*instance, clips, source, jobs.front().time, o);
  instance->setProject(project);
  instance->setFrameRange(plan.range.first, plan.range.second);
  // Again, as the effect sees them once its clips are connected.
  for (const auto& [name, value] : o.settings) applySetting(*instance, name, value);
  colour.useEffect(*instance);
  handleInterrupts();
  // What the colour library loads for these files counts from the first
  // frame on (frames of a sequence share their extensions).
  std::set<std::pair<std::string, std::string>> kinds;
  for (const FrameJob& job : jobs)
    if (kinds.emplace(std::filesystem::path(job.input).extension().string(), std::filesystem::path(job.output).extension().string()).second)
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

  FileFrames supply(clips, colour, o.memoryLimit);
  Progress progress = Progress::forStderr(jobs.size(), o.quiet);
  FrameLoopOptions loop;
  loop.memoryLimit = o.memoryLimit;
  loop.threads = o.threads;
  loop.openCLDevice = device.get();
  loop.cudaFrames = cuda.get();
  loop.compression = o.compression;
  loop.depth = o.depth;
  loop.settingsRecord = record;
  loop.software = std::string("emulsa ") + kEmulsaVersion;
  loop.source = source;
  loop.supply = &supply;
  loop.project = project;
  loop.generatedColourSpace = colour.effectSpace();
  renderFrames(*instance, jobs, colour, loop, progress);
  return 0;
}

}  // namespace emulsa::host

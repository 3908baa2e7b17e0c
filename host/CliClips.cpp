#include "CliClips.h"

#include <cmath>
#include <filesystem>

namespace emulsa::host {

ClipFiles::ClipFiles(std::string clipName, std::string filePath)
    : clip(std::move(clipName)), path(std::move(filePath)), sequence(parseSequence(path)) {}

std::string ClipFiles::pathAt(double time) const {
  return sequence ? framePath(*sequence, std::lround(time)) : path;
}

ImageFile readClipFrame(const ClipFiles& clip, const std::string& path, uint64_t memoryLimit,
                        const FrameColour& colour, std::vector<float> storage) {
  if (!clip.alphaOnly) return readFrameForEffect(path, memoryLimit, colour, std::move(storage));
  ImageFile file = readImageFile(path, memoryLimit, AlphaForm::Straight, std::move(storage));
  if (file.channels == 1)
    for (size_t i = 0; i + 3 < file.image.pixels.size(); i += 4) file.image.pixels[i + 3] = file.image.pixels[i];
  return file;
}

FileFrames::FileFrames(std::vector<ClipFiles> clips, const FrameColour& colour, uint64_t memoryLimit)
    : clips_(std::move(clips)), colour_(colour), memoryLimit_(memoryLimit) {}

std::shared_ptr<const RgbaImage> FileFrames::frame(const std::string& clip, double time) {
  const ClipFiles* files = nullptr;
  for (const ClipFiles& c : clips_)
    if (c.clip == clip) files = &c;
  if (!files || !std::isfinite(time)) return nullptr;
  const std::string path = files->pathAt(time);
  std::lock_guard lock(mutex_);
  const auto key = std::make_pair(clip, path);
  if (auto it = kept_.find(key); it != kept_.end()) {
    it->second.used = true;
    return it->second.image;
  }
  // A sequence holds the frames it has; a still must be there.
  std::error_code ec;
  if (files->sequence && !std::filesystem::exists(path, ec)) return nullptr;
  auto image = std::make_shared<RgbaImage>(readClipFrame(*files, path, memoryLimit_, colour_).image);
  kept_[key] = Kept{image, true};
  return image;
}

void FileFrames::renderDone() {
  std::lock_guard lock(mutex_);
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (it->second.used) {
      it->second.used = false;
      ++it;
    } else {
      it = kept_.erase(it);
    }
  }
}

}  // namespace emulsa::host

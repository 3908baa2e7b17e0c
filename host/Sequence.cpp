#include "Sequence.h"

#include <algorithm>
#include <filesystem>
#include <regex>

namespace emulsa::host {

std::optional<SequencePattern> parseSequence(const std::string& path) {
  const size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
  const size_t hash = path.find('#', nameStart);
  if (hash != std::string::npos) {
    size_t end = hash;
    while (end < path.size() && path[end] == '#') ++end;
    return SequencePattern{path.substr(0, hash), path.substr(end), int(end - hash)};
  }
  static const std::regex printfStyle("%(0?)([0-9]?)d");
  std::smatch m;
  const std::string name = path.substr(nameStart);
  if (std::regex_search(name, m, printfStyle)) {
    const int width = m[2].length() ? std::stoi(m[2].str()) : 1;
    const size_t at = nameStart + size_t(m.position(0));
    return SequencePattern{path.substr(0, at), path.substr(at + size_t(m.length(0))), std::max(width, 1)};
  }
  return std::nullopt;
}

std::string framePath(const SequencePattern& pattern, long frame) {
  std::string digits = std::to_string(frame < 0 ? -frame : frame);
  if (int(digits.size()) < pattern.width) digits.insert(0, size_t(pattern.width) - digits.size(), '0');
  return pattern.prefix + (frame < 0 ? "-" : "") + digits + pattern.suffix;
}

std::vector<long> framesOnDisk(const SequencePattern& pattern) {
  namespace fs = std::filesystem;
  const size_t slash = pattern.prefix.find_last_of('/');
  const fs::path dir = slash == std::string::npos ? fs::path(".") : fs::path(pattern.prefix.substr(0, slash + 1));
  const std::string head = slash == std::string::npos ? pattern.prefix : pattern.prefix.substr(slash + 1);
  std::vector<long> frames;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= head.size() + pattern.suffix.size()) continue;
    if (name.compare(0, head.size(), head) != 0) continue;
    if (name.compare(name.size() - pattern.suffix.size(), pattern.suffix.size(), pattern.suffix) != 0) continue;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - pattern.suffix.size());
    if (digits.size() < size_t(pattern.width) || digits.size() > 9) continue;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // With padding, "12" and "0012" must not both count as frame 12.
    if (digits.size() > size_t(pattern.width) && digits[0] == '0') continue;
    frames.push_back(std::stol(digits));
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

}  // namespace emulsa::host

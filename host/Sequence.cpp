/*
 * Parses numbered-sequence paths into a prefix, a suffix and a minimum digit width, writes frame
 * paths from such a pattern, and scans the pattern's folder for files that match it. parseSequence
 * looks in the file name only, first for a run of '#' and then for a printf-style %d. framePath
 * pads the absolute frame number and puts any minus sign before the zeros. framesOnDisk and
 * paddingOnDisk both list the folder through numberedFiles, which passes on only all-digit runs of
 * 1 to 9 characters.
 */
#include "Sequence.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

namespace emulsa::host {

std::optional<SequencePattern> parseSequence(const std::string& path) {
  const size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
  // The search starts at the file name, so a '#' in a folder name is never taken for the frame
  // number.
  const size_t hash = path.find('#', nameStart);
  if (hash != std::string::npos) {
    size_t end = hash;
    while (end < path.size() && path[end] == '#') ++end;
    // Width is the length of the '#' run: "shot.####.exr" gives prefix "shot.", suffix ".exr" and
    // width 4.
    return SequencePattern{path.substr(0, hash), path.substr(end), int(end - hash)};
  }
  // Only one width digit is recognised, and "%4d" gives the same width as "%04d".
  static const std::regex printfStyle("%(0?)([0-9]?)d");
  std::smatch m;
  const std::string name = path.substr(nameStart);
  if (std::regex_search(name, m, printfStyle)) {
    // "%d" and "%0d" give width 1; "%00d" reads as width 0, which the std::max below raises to 1.
    const int width = m[2].length() ? std::stoi(m[2].str()) : 1;
    // The match position is counted within the name, so nameStart turns it into a position in the
    // full path.
    const size_t at = nameStart + size_t(m.position(0));
    return SequencePattern{path.substr(0, at), path.substr(at + size_t(m.length(0))), std::max(width, 1)};
  }
  return std::nullopt;
}

std::string framePath(const SequencePattern& pattern, long frame) {
  std::string digits = std::to_string(frame < 0 ? -frame : frame);
  // Width 4 and frame -12 give "-0012"; numbers longer than the width are never cut.
  if (int(digits.size()) < pattern.width) digits.insert(0, size_t(pattern.width) - digits.size(), '0');
  return pattern.prefix + (frame < 0 ? "-" : "") + digits + pattern.suffix;
}

namespace {

// Calls found(digits) for each file in the pattern's folder named by its
// prefix, up to 9 digits and its suffix.
template <typename Found>
void numberedFiles(const SequencePattern& pattern, Found found) {
  namespace fs = std::filesystem;
  const size_t slash = pattern.prefix.find_last_of('/');
  // Without a slash the files are searched in the current directory; otherwise the folder keeps
  // its trailing slash.
  const fs::path dir = slash == std::string::npos ? fs::path(".") : fs::path(pattern.prefix.substr(0, slash + 1));
  const std::string head = slash == std::string::npos ? pattern.prefix : pattern.prefix.substr(slash + 1);
  std::error_code ec;
  // A folder that cannot be read sets ec and ends the loop, so it yields no matches rather than an
  // error.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The name must be strictly longer than head plus suffix, so at least one digit is left
    // between them.
    if (name.size() <= head.size() + pattern.suffix.size()) continue;
    if (name.compare(0, head.size(), head) != 0) continue;
    if (name.compare(name.size() - pattern.suffix.size(), pattern.suffix.size(), pattern.suffix) != 0) continue;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - pattern.suffix.size());
    if (digits.empty() || digits.size() > 9) continue;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    found(digits);
  }
}

}  // namespace

std::optional<long> frameNumberInName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A dot at position 0 is a hidden-file name, not an extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  size_t start = dot;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  const size_t digits = dot - start;
  // start < 2 requires a separator with at least one character before it, so "_12.exr" and
  // ".12.exr" carry no number.
  if (digits == 0 || digits > 9 || start < 2 || (name[start - 1] != '.' && name[start - 1] != '_')) return std::nullopt;
  return std::stol(name.substr(start, digits));
}

int paddingOnDisk(const SequencePattern& pattern) {
  std::map<int, size_t> widths;
  // Every digit run counts here, including those that framesOnDisk would reject for their width or
  // leading zeros.
  numberedFiles(pattern, [&widths](const std::string& digits) { ++widths[int(digits.size())]; });
  int best = 0;
  size_t most = 0;
  for (const auto& [width, count] : widths)
    if (count > most) best = width, most = count;
  return best;
}

std::string withPadding(const std::string& path, int width) {
  const auto pattern = parseSequence(path);
  if (!pattern) return path;
  // The hash style is chosen only when a '#' follows the prefix directly; otherwise the result is
  // written as %0Nd.
  const bool hashes = path.find('#', pattern->prefix.size()) == pattern->prefix.size();
  return pattern->prefix + (hashes ? std::string(size_t(width), '#') : "%0" + std::to_string(width) + "d") + pattern->suffix;
}

std::vector<long> framesOnDisk(const SequencePattern& pattern) {
  std::vector<long> frames;
  numberedFiles(pattern, [&](const std::string& digits) {
    // Runs shorter than the width are skipped: with width 4, "12" is not a frame.
    if (digits.size() < size_t(pattern.width)) return;
    // With padding, "12" and "0012" must not both count as frame 12.
    if (digits.size() > size_t(pattern.width) && digits[0] == '0') return;
    frames.push_back(std::stol(digits));
  });
  // Directory iteration order is unspecified, so the numbers are sorted here.
  std::sort(frames.begin(), frames.end());
  return frames;
}

}  // namespace emulsa::host

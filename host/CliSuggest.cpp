#include "CliSuggest.h"

#include <algorithm>
#include <cctype>

namespace emulsa::host {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Edits (insertion, deletion, substitution, swap of neighbours) between a
// and b, case ignored.
size_t editDistance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

}  // namespace

bool sameIgnoringCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

std::string closestMatch(const std::string& text, const std::vector<std::string>& candidates) {
  // Names are compared only up to a length where a typo is still the likely
  // story; a third of the name at most, and never more than three edits.
  const std::string typed = lower(text);
  if (typed.size() > 64) return {};
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    if (c.size() > 64) continue;
    const size_t distance = editDistance(typed, lower(c));
    const size_t allowed = std::min<size_t>(3, std::max<size_t>(1, std::max(typed.size(), c.size()) / 3));
    if (distance <= allowed && (best.empty() || distance < bestDistance)) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

std::string didYouMean(const std::string& text, const std::vector<std::string>& candidates) {
  const std::string match = closestMatch(text, candidates);
  return match.empty() ? std::string() : " (did you mean " + match + "?)";
}

}  // namespace emulsa::host

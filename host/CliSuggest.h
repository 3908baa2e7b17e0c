// Near misses on the command line: the known name a mistyped one was most
// likely meant to be.
#pragma once

#include <string>
#include <vector>

namespace emulsa::host {

// Letters compared without regard to case.
bool sameIgnoringCase(const std::string& a, const std::string& b);

// The candidate closest to text when it is a near miss (a few letters
// typed wrong, left out, added or swapped, or differing in case), else "".
std::string closestMatch(const std::string& text, const std::vector<std::string>& candidates);

// " (did you mean NAME?)" for a near miss, else "".
std::string didYouMean(const std::string& text, const std::vector<std::string>& candidates);

}  // namespace emulsa::host

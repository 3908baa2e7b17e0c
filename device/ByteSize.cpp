/*
 * Parses a size written as text into bytes. Blanks are trimmed first, then numberLength finds how
 * much of the front is a decimal number, and strtod converts exactly that prefix. Whatever follows
 * must be a unit of one letter with optional i and B suffixes.
 */
#include "device/ByteSize.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Length of the number at the start of `t`: digits, optionally a point and
// digits, optionally an exponent; 0 when there is none.
size_t numberLength(std::string_view t) {
  // Digits are counted on both sides of the point, so ".5" has length 2, while "." or "-1" has
  // length 0 and is rejected.
  size_t i = 0, digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    const size_t exponentStart = j;
    while (j < t.size() && isDigit(t[j])) ++j;
    // An exponent counts only when it has at least one digit. In "5e" the length stays 1, and the
    // leftover "e" then fails as a unit.
    if (j > exponentStart) i = j;
  }
  return i;
}

}  // namespace

std::optional<uint64_t> parseByteSize(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  const size_t length = numberLength(text);
  if (length == 0) return std::nullopt;
  const double number = std::strtod(std::string(text.substr(0, length)).c_str(), nullptr);
  std::string_view unit = text.substr(length);
  int shift = 0;
  if (!unit.empty()) {
    switch (std::toupper(static_cast<unsigned char>(unit.front()))) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      case 'T': shift = 40; break;
      case 'B': shift = -1; break;
      default: return std::nullopt;
    }
    unit.remove_prefix(1);
    // The i is accepted only after K, M, G or T, and only before an optional B. "50MiB" gives 50 ×
    // 2^20 = 52428800, while "BB" or "KBi" leaves text behind and fails.
    if (shift > 0 && !unit.empty() && (unit.front() == 'i' || unit.front() == 'I')) unit.remove_prefix(1);
    if (shift > 0 && !unit.empty() && (unit.front() == 'b' || unit.front() == 'B')) unit.remove_prefix(1);
    if (!unit.empty()) return std::nullopt;
  }
  const double bytes = std::ldexp(number, shift > 0 ? shift : 0);
  // As a double, this constant rounds to 2^64, so every value that still fits is converted, and
  // the cast truncates: "1.5" gives 1 and "0.5K" gives 512.
  if (!std::isfinite(bytes) || bytes >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(bytes);
}

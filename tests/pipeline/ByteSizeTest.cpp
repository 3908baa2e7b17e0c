/*
 * Checks parseByteSize. A decimal or exponent number, with an optional unit K, M, G or T in any
 * case (with or without B or iB) and surrounding whitespace, parses to a byte count in powers of
 * 1024. Values too large saturate to the uint64 maximum, and anything else yields no value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "device/ByteSize.h"

namespace {

TEST(ByteSize, ReadsNumbersWithUnitsInTheUsualSpellings) {
  const struct {
    const char* text;
    uint64_t bytes;
  } cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"512K", 512ull << 10},
      {"512k", 512ull << 10},
      {"50MiB", 50ull << 20},
      {"50MB", 50ull << 20},
      {"50mib", 50ull << 20},
      {"0.05G", uint64_t(0.05 * double(1ull << 30))},
      {"2T", 2ull << 40},
      {"5e7", 50000000},
      {"1.5E3K", 1500ull << 10},
      {"  2G\t", 2ull << 30},
      {"100B", 100},
      {"1e30", std::numeric_limits<uint64_t>::max()},
  };
  for (const auto& c : cases) {
    const std::optional<uint64_t> v = parseByteSize(c.text);
    ASSERT_TRUE(v.has_value()) << "'" << c.text << "'";
    EXPECT_EQ(*v, c.bytes) << "'" << c.text << "'";
  }
}

TEST(ByteSize, RefusesWhatIsNotASize) {
  for (const char* text : {"", "   ", "lots", "-5", "+5", "12Q", "3GBs", "5 G", "M", ".", "e5", "inf", "nan", "0x10",
                           "1KiBB", "2iB"}) {
    EXPECT_FALSE(parseByteSize(text).has_value()) << "'" << text << "'";
  }
}

}  // namespace

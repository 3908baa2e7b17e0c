/*
 * Checks the grain noise helpers by exact value: the seed hash, the float built from it and the
 * final random number against worked values, the range of the random numbers, and three
 * nearest-point lookups (plain scan, bisection on sorted points, NearestPointGrid). The scan is
 * the reference the other two must match, including on ties, NaN and infinities. The last tests
 * pin the amplitude floor and how the three channel correlation weights mix grain across channels.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "stages/ProcessDrivingNoiseGenerator.h"

namespace {

// One row of expected outputs for a seed: hashSeed is what hash_seed must return, u the bits
// floatConstruct must give for that hash, result the bits generateRandomNumber must give for the
// seed.
struct WorkedValue {
  NoiseSeed seed;
  uint32_t hashSeed;
  float u;
  float result;
};

// Reference values every back-end must reproduce to the bit.
const WorkedValue kWorked[] = {
    {{0, 0, 0, 0}, 3120420083u, 0.98306119f, 2.2544284f},
    {{0, 0, 0, 1}, 2004923822u, 0.0055444241f, -2.4177525f},
    {{1, 0, 0, 0}, 4291486547u, 0.58506238f, 0.012309564f},
    {{0, 0, 1, 0}, 3188066192u, 0.047105789f, -1.8578913f},
};

// The four seeds are all zero or differ from all zero in one field (x, frameidx or c), so a field
// dropped from the hash changes a result.
TEST(GrainGenerator, ReproducesWorkedValuesBitExactly) {
  for (const WorkedValue& v : kWorked) {
    SCOPED_TRACE(testing::Message() << v.seed.x << "," << v.seed.y << "," << v.seed.frameidx << "," << v.seed.c);
    EXPECT_EQ(hash_seed(v.seed), v.hashSeed);
    EXPECT_EQ(std::bit_cast<uint32_t>(floatConstruct(hash_seed(v.seed))), std::bit_cast<uint32_t>(v.u));
    EXPECT_EQ(std::bit_cast<uint32_t>(generateRandomNumber(v.seed)), std::bit_cast<uint32_t>(v.result));
  }
}

TEST(GrainGenerator, ChannelHashesMatchReference) {
  EXPECT_EQ(hashChannel(0), 174205414u);
  EXPECT_EQ(hashChannel(1), 853360083u);
  EXPECT_EQ(hashChannel(2), 3475143347u);
}

// Only the low 23 bits count, each step 2^-23, so results run from 0 up to 1 - 2^-23 and never
// reach 1.
TEST(GrainGenerator, FloatConstructCoversUnitIntervalInMantissaSteps) {
  EXPECT_EQ(floatConstruct(0u), 0.0f);
  EXPECT_EQ(floatConstruct(0xFF800000u), 0.0f);  // high bits are ignored
  EXPECT_EQ(floatConstruct(1u), std::ldexp(1.0f, -23));
  EXPECT_EQ(floatConstruct(0x007FFFFFu), 1.0f - std::ldexp(1.0f, -23));
}

// The range is half open: u = 0 maps to exactly -2.5, and the largest u stays strictly below 2.5.
TEST(GrainGenerator, RandomNumbersStayInHalfOpenRange) {
  EXPECT_EQ(randomFromHash(0u), -2.5f);  // u = 0 gives the lower end, included
  float largest = randomFromHash(0x007FFFFFu);
  EXPECT_LT(largest, 2.5f);
  EXPECT_GT(largest, 2.49f);
  // Sweeps 64 x positions and all three channels at a fixed y and frame as a spot check of
  // generated values.
  for (uint32_t x = 0; x < 64; ++x)
    for (uint32_t c = 0; c < 3; ++c) {
      float r = generateRandomNumber({x, 7, 1234, c});
      EXPECT_GE(r, -2.5f);
      EXPECT_LT(r, 2.5f);
    }
}

// Domain with a repeated point to exercise the tie rule.
const std::vector<float> kDomain = {-0.5f, 0.0f, 0.25f, 0.25f, 0.5f, 1.0f};

struct IndexCase {
  const char* name;
  float v;
  int expected;
};

// Against kDomain {-0.5, 0, 0.25, 0.25, 0.5, 1}: 0.1 is 0.1 from index 1 and 0.15 from index 2, so
// 1 wins; 0.3 lands on the first 0.25 (index 2), not on index 3. NaN gives 0 and +inf the last
// index.
const IndexCase kIndexCases[] = {
    {"below first", -3.0f, 0},
    {"exactly first", -0.5f, 0},
    {"between", 0.1f, 1},
    {"repeated point, first of equals wins", 0.25f, 2},
    {"just above repeated point", 0.3f, 2},
    {"exactly last", 1.0f, 5},
    {"above last", 7.0f, 5},
    {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
    {"+inf", std::numeric_limits<float>::infinity(), 5},
    {"-inf", -std::numeric_limits<float>::infinity(), 0},
};

TEST(GrainAmplitude, NearestNeighbourIndexFollowsScanRules) {
  for (const IndexCase& k : kIndexCases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(findNearestNeighbourIndex(kDomain.data(), int(kDomain.size()), k.v), k.expected);
    EXPECT_EQ(findNearestNeighbourIndexSorted(kDomain.data(), int(kDomain.size()), k.v), k.expected);
    EXPECT_EQ(NearestPointGrid(kDomain.data(), int(kDomain.size())).index(k.v), k.expected);
  }
}

// The grid must give the scan's index for every value: on domains with runs
// of equal points, clustered points, a few points, a single value repeated
// and points that are not finite, probed at every point, its float
// neighbours and random values.
TEST(GrainAmplitude, GridAgreesWithLinearScan) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 2.0f);
  std::vector<std::vector<float>> domains;
  std::vector<float> random(128);
  for (float& d : random) d = dist(rng);
  std::sort(random.begin(), random.end());
  // Makes three equal points in a row, so the tie rule is exercised inside a random domain.
  random[40] = random[41] = random[42];
  domains.push_back(random);
  std::vector<float> clustered;
  // Sixty points packed within about 6e-5 and four spread far out, so many points share one region
  // of the grid.
  for (int i = 0; i < 64; ++i) clustered.push_back(i < 60 ? 0.5f + 1e-6f * float(i) : 10.0f * float(i));
  domains.push_back(clustered);
  domains.push_back({0.25f});
  domains.push_back({0.25f, 0.75f});
  domains.push_back({0.3f, 0.3f, 0.3f});
  domains.push_back({-std::numeric_limits<float>::infinity(), 0.0f, 1.0f});
  domains.push_back({0.0f, 1.0f, std::numeric_limits<float>::max()});
  for (const std::vector<float>& domain : domains) {
    const int n = int(domain.size());
    const NearestPointGrid grid(domain.data(), n);
    std::vector<float> probes = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
    // Each point and the floats just below and above it, where the chosen index changes.
    for (float d : domain)
      for (float v : {d, std::nextafter(d, -1e30f), std::nextafter(d, 1e30f)}) probes.push_back(v);
    for (int i = 0; i < 3000; ++i) probes.push_back(dist(rng));
    for (float v : probes)
      ASSERT_EQ(grid.index(v), findNearestNeighbourIndex(domain.data(), n, v)) << "n = " << n << ", v = " << v;
  }
}

TEST(GrainAmplitude, BisectionAgreesWithLinearScanOnSortedDomains) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> dist(-1.0f, 2.0f);
  std::vector<float> domain(128);
  for (float& d : domain) d = dist(rng);
  std::sort(domain.begin(), domain.end());
  // Bisection only claims to match the scan on sorted input, so the domain is sorted before the
  // run is forced.
  domain[40] = domain[41] = domain[42];  // a run of equal points
  std::vector<float> probes = {domain[0], domain[41], domain[127], std::nextafter(domain[42], 5.0f)};
  for (int i = 0; i < 2000; ++i) probes.push_back(dist(rng));
  for (float v : probes)
    ASSERT_EQ(findNearestNeighbourIndexSorted(domain.data(), 128, v), findNearestNeighbourIndex(domain.data(), 128, v))
        << "v = " << v;
}

// The line slope * v + intercept is used, but never below 0.002; a negative or tiny line and a NaN
// input all give 0.002.
TEST(GrainAmplitude, NeverBelowFloor) {
  struct Case {
    float slope, intercept, v, expected;
  } cases[] = {
      {1.0f, 0.0f, 0.5f, 0.5f},          // on the line
      {1.0f, -1.0f, 0.5f, 0.002f},       // negative line
      {0.0f, 0.001f, 0.5f, 0.002f},      // small positive line
      {0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.002f},
  };
  for (const Case& c : cases) EXPECT_EQ(grainAmplitude(c.slope, c.intercept, c.v), c.expected);
}

TEST(GrainCorrelation, MixesAsDocumented) {
  float o0, o1, o2;
  correlateGrain(1.0f, 10.0f, 100.0f, 0.0f, 0.0f, 0.0f, o0, o1, o2);
  EXPECT_EQ(o0, 1.0f);
  EXPECT_EQ(o1, 10.0f);
  EXPECT_EQ(o2, 100.0f);
  correlateGrain(1.0f, 10.0f, 100.0f, 1.0f, 1.0f, 1.0f, o0, o1, o2);
  EXPECT_EQ(o0, 111.0f);
  EXPECT_EQ(o1, 111.0f);
  EXPECT_EQ(o2, 111.0f);
  // Distinct weights pin which correlation pairs with which channel.
  correlateGrain(1.0f, 10.0f, 100.0f, 0.5f, 0.25f, 0.125f, o0, o1, o2);
  // The output for channel 0 is its own value plus w0 times channel 1 plus w2 times channel 2; for
  // channel 1, w0 times channel 0 plus w1 times channel 2; for channel 2, w1 times channel 1 plus
  // w2 times channel 0.
  EXPECT_EQ(o0, 1.0f + 5.0f + 12.5f);
  EXPECT_EQ(o1, 10.0f + 0.5f + 25.0f);
  EXPECT_EQ(o2, 100.0f + 2.5f + 0.125f);
}

}  // namespace

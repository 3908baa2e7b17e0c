/*
 * Checks the C property suite handed to plug-ins against a PropertySet built in C++. The fixture
 * defines four typed properties and takes the set's handle, and every test calls the suite's
 * function table through that handle while reading results either through the suite or through the
 * C++ getters. The tests cover the status codes for unknown names, bad indices, wrong types and
 * null handles; round trips of each type; growth of variable-dimension lists; reset to the defined
 * values; and the address stability of returned strings while the set grows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PropertySet.h"
#include "api/ofx_property.h"

using emulsa::host::PropertySet;
using emulsa::host::propertySuiteV1;

namespace {

// propertySuiteV1 hands back an untyped pointer; the cast gives the OFX function table that every
// test here calls through.
const OfxPropertySuiteV1& suite() { return *static_cast<const OfxPropertySuiteV1*>(propertySuiteV1()); }

// A set with a fixed 2-int property, a variable string list, a double and
// a pointer.
struct PropertySuiteTest : ::testing::Test {
  PropertySet set;
  // Taken in SetUp after the definitions. Calls through this handle reach the same object that the
  // set's C++ getters read, which the reset test relies on.
  OfxPropertySetHandle h = nullptr;
  void SetUp() override {
    // Fixed at two ints, so only indices 0 and 1 are valid. Reading index 2 and setting index 2
    // both fail with a bad index.
    set.defineInt("size", {3, 4});
    // Unlike size, this list is variable: setting past its end grows it, while reading past its
    // end is still a bad index.
    set.defineString("names", {"a"}, 0);
    set.defineDouble("gain", {0.5});
    set.definePointer("data", {nullptr});
    h = set.handle();
  }
};

// One status check: a label printed on failure, a call run against the fixture's handle, and the
// status that call must return.
struct StatusCase {
  const char* what;
  std::function<OfxStatus(OfxPropertySetHandle)> call;
  OfxStatus expected;
};

TEST_F(PropertySuiteTest, StatusesFollowTheStandard) {
  const auto& s = suite();
  int i = 0;
  double d = 0;
  char* str = nullptr;
  void* ptr = nullptr;
  // The lambdas capture the output variables by reference so each call has somewhere to write. The
  // null-set case ignores its argument and passes nullptr. A type mismatch gives kOfxStatErrValue
  // even when the index is valid.
  const StatusCase cases[] = {
      {"get unknown", [&](auto x) { return s.propGetInt(x, "nope", 0, &i); }, kOfxStatErrUnknown},
      {"set unknown", [&](auto x) { return s.propSetInt(x, "nope", 0, 1); }, kOfxStatErrUnknown},
      {"dimension unknown", [&](auto x) { return s.propGetDimension(x, "nope", &i); }, kOfxStatErrUnknown},
      {"reset unknown", [&](auto x) { return s.propReset(x, "nope"); }, kOfxStatErrUnknown},
      {"get int past end", [&](auto x) { return s.propGetInt(x, "size", 2, &i); }, kOfxStatErrBadIndex},
      {"get negative index", [&](auto x) { return s.propGetInt(x, "size", -1, &i); }, kOfxStatErrBadIndex},
      {"set past fixed dimension", [&](auto x) { return s.propSetInt(x, "size", 2, 9); }, kOfxStatErrBadIndex},
      {"get string past end", [&](auto x) { return s.propGetString(x, "names", 1, &str); }, kOfxStatErrBadIndex},
      {"getN more than there are", [&](auto x) { int v[3]; return s.propGetIntN(x, "size", 3, v); }, kOfxStatErrBadIndex},
      {"setN more than fixed", [&](auto x) { int v[3] = {1, 2, 3}; return s.propSetIntN(x, "size", 3, v); },
       kOfxStatErrBadIndex},
      {"int as double", [&](auto x) { return s.propGetDouble(x, "size", 0, &d); }, kOfxStatErrValue},
      {"double as int", [&](auto x) { return s.propSetInt(x, "gain", 0, 1); }, kOfxStatErrValue},
      {"string as pointer", [&](auto x) { return s.propGetPointer(x, "names", 0, &ptr); }, kOfxStatErrValue},
      {"null string value", [&](auto x) { return s.propSetString(x, "names", 0, nullptr); }, kOfxStatErrValue},
      {"null set", [&](auto) { return s.propGetInt(nullptr, "size", 0, &i); }, kOfxStatErrBadHandle},
      {"set string grows variable", [&](auto x) { return s.propSetString(x, "names", 3, "d"); }, kOfxStatOK},
      {"get within fixed", [&](auto x) { return s.propGetInt(x, "size", 1, &i); }, kOfxStatOK},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(h), c.expected) << c.what;
}

TEST_F(PropertySuiteTest, ValuesRoundTripAndVariableDimensionsGrow) {
  const auto& s = suite();
  // Setting index 2 of a one-entry list grows it to three entries. The untouched gap at index 1
  // reads back as an empty string rather than null.
  ASSERT_EQ(s.propSetString(h, "names", 2, "c"), kOfxStatOK);
  int dim = 0;
  ASSERT_EQ(s.propGetDimension(h, "names", &dim), kOfxStatOK);
  EXPECT_EQ(dim, 3);
  char* values[3] = {};
  // Asking for exactly as many values as the dimension holds succeeds; one more fails, as the getN
  // case in the status test shows.
  ASSERT_EQ(s.propGetStringN(h, "names", 3, values), kOfxStatOK);
  EXPECT_STREQ(values[0], "a");
  EXPECT_STREQ(values[1], "");
  EXPECT_STREQ(values[2], "c");

  const double gains[1] = {2.5};
  ASSERT_EQ(s.propSetDoubleN(h, "gain", 1, gains), kOfxStatOK);
  double g = 0;
  ASSERT_EQ(s.propGetDouble(h, "gain", 0, &g), kOfxStatOK);
  EXPECT_EQ(g, 2.5);

  int marker = 0;
  // The pointer is stored as given and returned unchanged, compared by address.
  ASSERT_EQ(s.propSetPointer(h, "data", 0, &marker), kOfxStatOK);
  void* p = nullptr;
  ASSERT_EQ(s.propGetPointer(h, "data", 0, &p), kOfxStatOK);
  EXPECT_EQ(p, &marker);
}

TEST_F(PropertySuiteTest, ResetRestoresTheDefinedValues) {
  const auto& s = suite();
  const int v[2] = {7, 8};
  // Both properties are moved away from their definitions, and the list is grown to five entries.
  // Reset restores the values {3, 4} and also shrinks the list back to its one defined entry.
  ASSERT_EQ(s.propSetIntN(h, "size", 2, v), kOfxStatOK);
  ASSERT_EQ(s.propSetString(h, "names", 4, "e"), kOfxStatOK);
  ASSERT_EQ(s.propReset(h, "size"), kOfxStatOK);
  ASSERT_EQ(s.propReset(h, "names"), kOfxStatOK);
  EXPECT_EQ(set.getInts("size"), (std::vector<int>{3, 4}));
  EXPECT_EQ(set.getStrings("names"), (std::vector<std::string>{"a"}));
}

TEST_F(PropertySuiteTest, StringPointersStayValidWhileOtherPropertiesChange) {
  const auto& s = suite();
  char* before = nullptr;
  ASSERT_EQ(s.propGetString(h, "names", 0, &before), kOfxStatOK);
  // Defining many more properties must not move the stored string.
  for (int i = 0; i < 200; ++i) set.defineInt("extra" + std::to_string(i), {i});
  char* after = nullptr;
  ASSERT_EQ(s.propGetString(h, "names", 0, &after), kOfxStatOK);
  // Compares addresses, not only text: the pointer obtained before the two hundred definitions
  // must be the very one returned after them.
  EXPECT_EQ(before, after);
  EXPECT_STREQ(before, "a");
}

}  // namespace

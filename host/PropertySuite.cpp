// The C property suite over PropertySet. Statuses: a null set is a bad
// handle, an unknown name kOfxStatErrUnknown, a property of another type
// kOfxStatErrValue, an index outside the dimension (or beyond a fixed
// dimension when setting) kOfxStatErrBadIndex.
#include "PropertySet.h"

#include <type_traits>

#include "api/ofx_property.h"

namespace emulsa::host {
namespace {

// valuesOf and typeOf tie each C++ value type to its Property vector and PropType tag, so one
// template body serves all four suite types. Only these four are specialised, and the primary
// templates have no definition.
template <typename T>
std::vector<T>& valuesOf(Property& p);
template <>
std::vector<std::string>& valuesOf(Property& p) { return p.strings; }
template <>
std::vector<int>& valuesOf(Property& p) { return p.ints; }
template <>
std::vector<double>& valuesOf(Property& p) { return p.doubles; }
template <>
std::vector<void*>& valuesOf(Property& p) { return p.pointers; }

template <typename T>
constexpr PropType typeOf();
template <>
constexpr PropType typeOf<std::string>() { return PropType::String; }
template <>
constexpr PropType typeOf<int>() { return PropType::Int; }
template <>
constexpr PropType typeOf<double>() { return PropType::Double; }
template <>
constexpr PropType typeOf<void*>() { return PropType::Pointer; }

// Looks the property up and checks its type.
template <typename T>
OfxStatus lookup(OfxPropertySetHandle set, const char* name, Property*& out) {
  // The checks run in this order: handle, name, existence, type. A null set therefore reports a
  // bad handle even with a null name, and a property of the wrong type reports kOfxStatErrValue
  // rather than unknown.
  if (!set) return kOfxStatErrBadHandle;
  if (!name) return kOfxStatErrUnknown;
  Property* p = PropertySet::fromHandle(set)->find(name);
  if (!p) return kOfxStatErrUnknown;
  if (p->type != typeOf<T>()) return kOfxStatErrValue;
  out = p;
  return kOfxStatOK;
}

template <typename T>
OfxStatus setOne(OfxPropertySetHandle set, const char* name, int index, const T& value) {
  Property* p = nullptr;
  if (OfxStatus st = lookup<T>(set, name, p); st != kOfxStatOK) return st;
  // Only a fixed dimension bounds the index. A variable property grows to index + 1, so setting
  // index 3 of a two-value property value-initialises element 2 and then writes 3. An unknown name
  // fails in lookup, so the suite never creates properties.
  if (index < 0 || (p->fixedDimension > 0 && index >= p->fixedDimension)) return kOfxStatErrBadIndex;
  auto& values = valuesOf<T>(*p);
  if (values.size() <= static_cast<size_t>(index)) values.resize(static_cast<size_t>(index) + 1);
  values[static_cast<size_t>(index)] = value;
  return kOfxStatOK;
}

template <typename T, typename In>
OfxStatus setMany(OfxPropertySetHandle set, const char* name, int count, const In* in) {
  Property* p = nullptr;
  if (OfxStatus st = lookup<T>(set, name, p); st != kOfxStatOK) return st;
  // With a fixed dimension of 4, count 3 rewrites the first three values and keeps the fourth. A
  // variable property is first resized to exactly count, so count 0 empties it.
  if (count < 0 || (p->fixedDimension > 0 && count > p->fixedDimension)) return kOfxStatErrBadIndex;
  if (count > 0 && !in) return kOfxStatErrValue;
  auto& values = valuesOf<T>(*p);
  if (p->fixedDimension == 0) values.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A null string element stops with kOfxStatErrValue. The elements before it are already
    // written, and a variable property keeps its new size.
    if constexpr (std::is_same_v<T, std::string>) {
      if (!in[i]) return kOfxStatErrValue;
    }
    // T(in[i]) builds a std::string from each C string and is a plain copy for the other three
    // types.
    values[static_cast<size_t>(i)] = T(in[i]);
  }
  return kOfxStatOK;
}

template <typename T, typename Out>
OfxStatus getOne(OfxPropertySetHandle set, const char* name, int index, Out* out) {
  Property* p = nullptr;
  if (OfxStatus st = lookup<T>(set, name, p); st != kOfxStatOK) return st;
  auto& values = valuesOf<T>(*p);
  // Reading is bounded by the values actually held, not by fixedDimension as setting is.
  if (index < 0 || static_cast<size_t>(index) >= values.size()) return kOfxStatErrBadIndex;
  if (!out) return kOfxStatErrValue;
  if constexpr (std::is_same_v<T, std::string>) {
    *out = values[static_cast<size_t>(index)].data();  // stays valid until this property changes
  } else {
    *out = values[static_cast<size_t>(index)];
  }
  return kOfxStatOK;
}

template <typename T, typename Out>
OfxStatus getMany(OfxPropertySetHandle set, const char* name, int count, Out* out) {
  Property* p = nullptr;
  if (OfxStatus st = lookup<T>(set, name, p); st != kOfxStatOK) return st;
  auto& values = valuesOf<T>(*p);
  // A count below the dimension returns the first count values. Asking for more than are held is a
  // bad index.
  if (count < 0 || static_cast<size_t>(count) > values.size()) return kOfxStatErrBadIndex;
  if (count > 0 && !out) return kOfxStatErrValue;
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, std::string>) {
      out[i] = values[static_cast<size_t>(i)].data();
    } else {
      out[i] = values[static_cast<size_t>(i)];
    }
  }
  return kOfxStatOK;
}

// These wrappers bind the templates to the suite's C signatures. setString rejects a null value
// before any lookup, so it reports kOfxStatErrValue even when the set is null.
OfxStatus setPointer(OfxPropertySetHandle s, const char* n, int i, void* v) { return setOne<void*>(s, n, i, v); }
OfxStatus setString(OfxPropertySetHandle s, const char* n, int i, const char* v) {
  if (!v) return kOfxStatErrValue;
  return setOne<std::string>(s, n, i, std::string(v));
}
OfxStatus setDouble(OfxPropertySetHandle s, const char* n, int i, double v) { return setOne<double>(s, n, i, v); }
OfxStatus setInt(OfxPropertySetHandle s, const char* n, int i, int v) { return setOne<int>(s, n, i, v); }
OfxStatus setPointerN(OfxPropertySetHandle s, const char* n, int c, void* const* v) {
  return setMany<void*>(s, n, c, v);
}
OfxStatus setStringN(OfxPropertySetHandle s, const char* n, int c, const char* const* v) {
  return setMany<std::string>(s, n, c, v);
}
OfxStatus setDoubleN(OfxPropertySetHandle s, const char* n, int c, const double* v) {
  return setMany<double>(s, n, c, v);
}
OfxStatus setIntN(OfxPropertySetHandle s, const char* n, int c, const int* v) { return setMany<int>(s, n, c, v); }
OfxStatus getPointer(OfxPropertySetHandle s, const char* n, int i, void** v) { return getOne<void*>(s, n, i, v); }
OfxStatus getString(OfxPropertySetHandle s, const char* n, int i, char** v) { return getOne<std::string>(s, n, i, v); }
OfxStatus getDouble(OfxPropertySetHandle s, const char* n, int i, double* v) { return getOne<double>(s, n, i, v); }
OfxStatus getInt(OfxPropertySetHandle s, const char* n, int i, int* v) { return getOne<int>(s, n, i, v); }
OfxStatus getPointerN(OfxPropertySetHandle s, const char* n, int c, void** v) { return getMany<void*>(s, n, c, v); }
OfxStatus getStringN(OfxPropertySetHandle s, const char* n, int c, char** v) {
  return getMany<std::string>(s, n, c, v);
}
OfxStatus getDoubleN(OfxPropertySetHandle s, const char* n, int c, double* v) { return getMany<double>(s, n, c, v); }
OfxStatus getIntN(OfxPropertySetHandle s, const char* n, int c, int* v) { return getMany<int>(s, n, c, v); }

// The set's own reset returns false for a property that has no default. This function ignores that
// result and still reports kOfxStatOK, with the value unchanged.
OfxStatus reset(OfxPropertySetHandle s, const char* n) {
  if (!s) return kOfxStatErrBadHandle;
  if (!n) return kOfxStatErrUnknown;
  PropertySet* set = PropertySet::fromHandle(s);
  if (!set->has(n)) return kOfxStatErrUnknown;
  set->reset(n);
  return kOfxStatOK;
}

// Reports the number of values held, which for a variable property is whatever was set last.
OfxStatus dimension(OfxPropertySetHandle s, const char* n, int* count) {
  if (!s) return kOfxStatErrBadHandle;
  if (!n) return kOfxStatErrUnknown;
  const Property* p = PropertySet::fromHandle(s)->find(n);
  if (!p) return kOfxStatErrUnknown;
  if (!count) return kOfxStatErrValue;
  *count = p->dimension();
  return kOfxStatOK;
}

// Aggregate initialisation fills the function pointers by position, so this list must follow the
// member order of OfxPropertySuiteV1.
const OfxPropertySuiteV1 kSuite = {setPointer,  setString,  setDouble,  setInt,  setPointerN, setStringN,
                                   setDoubleN,  setIntN,    getPointer, getString, getDouble, getInt,
                                   getPointerN, getStringN, getDoubleN, getIntN, reset,      dimension};

}  // namespace

// Every caller gets the same static table, which holds no state of its own.
const void* propertySuiteV1() { return &kSuite; }

}  // namespace emulsa::host

/*
 * Stores properties in three parts: current_ maps each name to its live Property, defaults_ keeps
 * the values given at definition for reset, and order_ lists each name once, in the order it was
 * first declared. Every writer goes through declare, which swaps in a fresh Property of the
 * requested type, so redefining or retyping a name drops its old values but keeps its place in
 * order_. Readers never create entries and fall back on a miss, a type mismatch or a bad index.
 * Host-side writers create a variable-dimension property on demand.
 */
#include "PropertySet.h"

namespace emulsa::host {

const char* propTypeName(PropType type) {
  switch (type) {
    case PropType::String: return "string";
    case PropType::Int: return "int";
    case PropType::Double: return "double";
    case PropType::Pointer: return "pointer";
  }
  return "?";
}

// Counts the values in the vector that matches the type, so a fixed-dimension property reports how
// many values it actually holds, not fixedDimension.
int Property::dimension() const {
  switch (type) {
    case PropType::String: return static_cast<int>(strings.size());
    case PropType::Int: return static_cast<int>(ints.size());
    case PropType::Double: return static_cast<int>(doubles.size());
    case PropType::Pointer: return static_cast<int>(pointers.size());
  }
  return 0;
}

// Assigning a default Property clears all four vectors, so a redefinition never keeps values of
// the old type. The count check appends the name to order_ only the first time it is seen.
Property& PropertySet::declare(const std::string& name, PropType type, int fixedDimension) {
  if (!current_.count(name)) order_.push_back(name);
  Property& p = current_[name];
  p = Property{};
  p.type = type;
  p.fixedDimension = fixedDimension;
  return p;
}

namespace {
// Any negative request takes the number of values given. defineDouble with {1, 2} and the default
// -1 fixes the dimension at 2, while 0 stays variable.
int fixedFor(int requested, size_t count) { return requested < 0 ? static_cast<int>(count) : requested; }
}  // namespace

void PropertySet::defineString(const std::string& name, std::vector<std::string> values, int fixedDimension) {
  Property& p = declare(name, PropType::String, fixedFor(fixedDimension, values.size()));
  p.strings = std::move(values);
  defaults_[name] = p;
}
void PropertySet::defineInt(const std::string& name, std::vector<int> values, int fixedDimension) {
  Property& p = declare(name, PropType::Int, fixedFor(fixedDimension, values.size()));
  p.ints = std::move(values);
  defaults_[name] = p;
}
void PropertySet::defineDouble(const std::string& name, std::vector<double> values, int fixedDimension) {
  Property& p = declare(name, PropType::Double, fixedFor(fixedDimension, values.size()));
  p.doubles = std::move(values);
  defaults_[name] = p;
}
void PropertySet::definePointer(const std::string& name, std::vector<void*> values, int fixedDimension) {
  Property& p = declare(name, PropType::Pointer, fixedFor(fixedDimension, values.size()));
  p.pointers = std::move(values);
  defaults_[name] = p;
}

const Property* PropertySet::find(const std::string& name) const {
  auto it = current_.find(name);
  return it == current_.end() ? nullptr : &it->second;
}
Property* PropertySet::find(const std::string& name) {
  auto it = current_.find(name);
  return it == current_.end() ? nullptr : &it->second;
}

// Copies the whole default over the current entry, type and fixedDimension included. A property
// made only by the set* writers has no default, so this returns false for it and leaves it as it
// is.
bool PropertySet::reset(const std::string& name) {
  auto it = defaults_.find(name);
  if (it == defaults_.end()) return false;
  current_[name] = it->second;
  return true;
}

namespace {
// Rejects negative indices before the unsigned comparison, where -1 would otherwise wrap to a huge
// value.
template <typename T>
bool inRange(const std::vector<T>& values, int index) {
  return index >= 0 && static_cast<size_t>(index) < values.size();
}
}  // namespace

std::string PropertySet::getString(const std::string& name, int index, const std::string& fallback) const {
  const Property* p = find(name);
  return p && p->type == PropType::String && inRange(p->strings, index) ? p->strings[static_cast<size_t>(index)]
                                                                         : fallback;
}
int PropertySet::getInt(const std::string& name, int index, int fallback) const {
  const Property* p = find(name);
  return p && p->type == PropType::Int && inRange(p->ints, index) ? p->ints[static_cast<size_t>(index)] : fallback;
}
double PropertySet::getDouble(const std::string& name, int index, double fallback) const {
  const Property* p = find(name);
  return p && p->type == PropType::Double && inRange(p->doubles, index) ? p->doubles[static_cast<size_t>(index)]
                                                                         : fallback;
}
void* PropertySet::getPointer(const std::string& name, int index) const {
  const Property* p = find(name);
  return p && p->type == PropType::Pointer && inRange(p->pointers, index) ? p->pointers[static_cast<size_t>(index)]
                                                                           : nullptr;
}
// The list readers copy the whole vector. On a miss or a type mismatch they give an empty vector
// rather than a fallback.
std::vector<std::string> PropertySet::getStrings(const std::string& name) const {
  const Property* p = find(name);
  return p && p->type == PropType::String ? p->strings : std::vector<std::string>{};
}
std::vector<double> PropertySet::getDoubles(const std::string& name) const {
  const Property* p = find(name);
  return p && p->type == PropType::Double ? p->doubles : std::vector<double>{};
}
std::vector<int> PropertySet::getInts(const std::string& name) const {
  const Property* p = find(name);
  return p && p->type == PropType::Int ? p->ints : std::vector<int>{};
}

namespace {
// A negative index writes at 0. A higher index grows the vector and value-initialises the gap:
// storing at 3 in a two-element vector leaves element 2 as an empty string, 0 or null.
template <typename T>
void storeAt(std::vector<T>& values, int index, const T& value) {
  const auto i = static_cast<size_t>(index < 0 ? 0 : index);
  if (values.size() <= i) values.resize(i + 1);
  values[i] = value;
}
}  // namespace

// A missing or differently typed property is replaced by a variable-dimension one of this type,
// losing its old values. Any default is left untouched, so a later reset brings back the defined
// type and values.
void PropertySet::setString(const std::string& name, const std::string& value, int index) {
  Property* p = find(name);
  if (!p || p->type != PropType::String) p = &declare(name, PropType::String, 0);
  storeAt(p->strings, index, value);
}
void PropertySet::setInt(const std::string& name, int value, int index) {
  Property* p = find(name);
  if (!p || p->type != PropType::Int) p = &declare(name, PropType::Int, 0);
  storeAt(p->ints, index, value);
}
void PropertySet::setDouble(const std::string& name, double value, int index) {
  Property* p = find(name);
  if (!p || p->type != PropType::Double) p = &declare(name, PropType::Double, 0);
  storeAt(p->doubles, index, value);
}
void PropertySet::setPointer(const std::string& name, void* value, int index) {
  Property* p = find(name);
  if (!p || p->type != PropType::Pointer) p = &declare(name, PropType::Pointer, 0);
  storeAt(p->pointers, index, value);
}
// Replaces the whole list, so the dimension becomes values.size(). fixedDimension is not consulted
// on this host-side path.
void PropertySet::setDoubles(const std::string& name, const std::vector<double>& values) {
  Property* p = find(name);
  if (!p || p->type != PropType::Double) p = &declare(name, PropType::Double, 0);
  p->doubles = values;
}
void PropertySet::setInts(const std::string& name, const std::vector<int>& values) {
  Property* p = find(name);
  if (!p || p->type != PropType::Int) p = &declare(name, PropType::Int, 0);
  p->ints = values;
}
void PropertySet::setStrings(const std::string& name, const std::vector<std::string>& values) {
  Property* p = find(name);
  if (!p || p->type != PropType::String) p = &declare(name, PropType::String, 0);
  p->strings = values;
}

// Walks other's names in its definition order, appending names that are new here and leaving
// existing names in place. at() finds every name, since each name in order_ has an entry in
// current_. A property of other that has no default leaves this set's default for that name as it
// was.
void PropertySet::merge(const PropertySet& other) {
  for (const std::string& name : other.order_) {
    if (!current_.count(name)) order_.push_back(name);
    current_[name] = other.current_.at(name);
    auto d = other.defaults_.find(name);
    if (d != other.defaults_.end()) defaults_[name] = d->second;
  }
}

}  // namespace emulsa::host

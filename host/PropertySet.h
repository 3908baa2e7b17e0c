// A typed OpenFX property set as the host keeps it: each property has a
// type, a current value list and a default, and is either of fixed or of
// variable dimension. The C property suite (PropertySuite.cpp) works on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/ofx_core.h"

namespace emulsa::host {

enum class PropType { String, Int, Double, Pointer };

const char* propTypeName(PropType type);

struct Property {
  PropType type = PropType::Int;
  int fixedDimension = 0;  // 0: the dimension follows what the plug-in sets
  std::vector<std::string> strings;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<void*> pointers;

  int dimension() const;
};

class PropertySet {
 public:
  PropertySet() = default;
  PropertySet(const PropertySet&) = default;
  PropertySet& operator=(const PropertySet&) = default;

  // Declarations. fixedDimension -1 fixes the dimension at the number of
  // values given, 0 makes it variable; the values are also the default.
  void defineString(const std::string& name, std::vector<std::string> values, int fixedDimension = -1);
  void defineInt(const std::string& name, std::vector<int> values, int fixedDimension = -1);
  void defineDouble(const std::string& name, std::vector<double> values, int fixedDimension = -1);
  void definePointer(const std::string& name, std::vector<void*> values, int fixedDimension = -1);

  bool has(const std::string& name) const { return current_.count(name) != 0; }
  const Property* find(const std::string& name) const;
  Property* find(const std::string& name);
  // Restores the default value of one property; false if unknown.
  bool reset(const std::string& name);
  // Names in the order of definition.
  const std::vector<std::string>& names() const { return order_; }

  // Convenience readers for host code; a missing or mistyped property or
  // an index out of range gives the fallback.
  std::string getString(const std::string& name, int index = 0, const std::string& fallback = {}) const;
  int getInt(const std::string& name, int index = 0, int fallback = 0) const;
  double getDouble(const std::string& name, int index = 0, double fallback = 0.0) const;
  void* getPointer(const std::string& name, int index = 0) const;
  std::vector<std::string> getStrings(const std::string& name) const;
  std::vector<double> getDoubles(const std::string& name) const;
  std::vector<int> getInts(const std::string& name) const;

  // Host-side writers; they define the property when it is missing.
  void setString(const std::string& name, const std::string& value, int index = 0);
  void setInt(const std::string& name, int value, int index = 0);
  void setDouble(const std::string& name, double value, int index = 0);
  void setPointer(const std::string& name, void* value, int index = 0);
  void setDoubles(const std::string& name, const std::vector<double>& values);
  void setInts(const std::string& name, const std::vector<int>& values);
  void setStrings(const std::string& name, const std::vector<std::string>& values);

  // Copies every property of other (values and defaults), replacing those
  // of the same name.
  void merge(const PropertySet& other);

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static PropertySet* fromHandle(OfxPropertySetHandle handle) { return reinterpret_cast<PropertySet*>(handle); }

 private:
  Property& declare(const std::string& name, PropType type, int fixedDimension);

  std::map<std::string, Property> current_;
  std::map<std::string, Property> defaults_;
  std::vector<std::string> order_;
};

// The host's property suite.
const void* propertySuiteV1();

}  // namespace emulsa::host

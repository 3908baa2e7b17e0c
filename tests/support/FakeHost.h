// A minimal in-memory host for the support layer's tests: property sets,
// an effect with clips and parameters, image memory and a thread suite.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "support/ofxsHost.h"

namespace fake {

using Value = std::variant<int, double, std::string, void*>;

struct Props {
  std::map<std::string, std::vector<Value>> values;
  std::set<std::string> unknown;  // properties this host rejects
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  size_t count(const std::string& name) const;
  template <class T>
  T get(const std::string& name, size_t idx = 0) const {
    return std::get<T>(values.at(name).at(idx));
  }
};

struct Param {
  std::string type;
  Props props;
  double doubleValue = 0;
  int intValue = 0;
  std::string stringValue;
};

struct Effect {
  Props props;
  std::map<std::string, std::unique_ptr<Param>> params;
  std::map<std::string, std::unique_ptr<Props>> clips;
  int abortAnswer = 0;
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
};

struct Host {
  bool withProperty = true, withImageEffect = true, withParameter = true, withMultiThread = true;
  unsigned int numCPUs = 1;
  OfxStatus multiThreadStatus = kOfxStatOK;  // returned after running the threads
  OfxStatus memoryAllocStatus = kOfxStatOK;
  int liveAllocations = 0;
  Props hostProps;
  OfxHost ofxHost{};
  // Installs this host into the support layer; uninstall() in TearDown.
  void install();
  static void uninstall();
};

Host& host();

}  // namespace fake

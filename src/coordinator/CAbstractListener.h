#pragma once

#include <string>

#include "common/KeyValueMap.h"

namespace dornaset {

/// Receives the job's status messages and events. Listeners are never owned
/// or deleted through this interface.
class CAbstractListener {
 public:
  /// A plain status message (UTF-8).
  virtual void OnMessage(const std::string& message) = 0;
  /// A named event with its values; plain messages arrive here too, with an empty map.
  virtual void OnEvent(const std::string& name, const KeyValueMap& values) = 0;

 protected:
  ~CAbstractListener() = default;
};

}  // namespace dornaset

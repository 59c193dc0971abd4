#pragma once

#include <cstdlib>
#include <map>
#include <string>

namespace dornaset::test {

/// Sets (or, with an empty value, unsets) environment variables for the
/// life of the object and restores them after.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old.first) {
        ::setenv(name.c_str(), old.second.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  ScopedEnvironment& Set(const std::string& name, const std::string& value) {
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = {old != nullptr, old != nullptr ? old : ""};
    }
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    return *this;
  }

 private:
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

}  // namespace dornaset::test

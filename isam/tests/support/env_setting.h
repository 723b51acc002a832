// Sets an environment variable for a test's lifetime and puts back what it
// was: the engine reads its cache settings from the environment at start.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace isam::testing {

class EnvSetting {
 public:
  // `value` nullptr: the variable is unset while the object lives.
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name); old != nullptr) saved_ = old;
    value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvSetting() { saved_ ? ::setenv(name_.c_str(), saved_->c_str(), 1) : ::unsetenv(name_.c_str()); }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace isam::testing

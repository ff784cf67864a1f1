// An environment variable set, or unset, for the life of a test's object.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace brixo::test {

class ScopedEnv {
 public:
  // `value` nullptr: unset.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name))
      old_ = old;
    Set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value != nullptr)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace brixo::test

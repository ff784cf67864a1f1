#include "platform/settings.h"

#include <cstdlib>

namespace brixo {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

Settings ReadSettings() {
  Settings s;
  s.line = Variable("BRIXO_LINE");
  s.console = Variable("BRIXO_CONSOLE");
  s.log_path = Variable("BRIXO_LOG");
  if (const char* charset = std::getenv("BRIXO_CHARSET"))
    s.charset = charset;
  s.temp_dir = Variable("TMPDIR");
  return s;
}

}  // namespace brixo

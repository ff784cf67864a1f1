// Line reads against a model of the line rule: the first byte picks the
// buffer size (1-200), the rest is the file. Every call must give what the
// model gives, and the reads must walk the whole file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dosfile/dosfile.h"
#include "fuzz_support.h"

namespace {

using brixo::fuzz::Check;

struct Expected {
  size_t length = 0;
  brixo::FileError::Code error = brixo::kFileOk;
  size_t consumed = 0;  // bytes the file position moves on
};

Expected Model(std::string_view rest, size_t capacity) {
  const std::string_view got = rest.substr(0, capacity);
  Expected e;
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    if (got[i] == '\r' && got[i + 1] == '\n') {
      e.length = i;
      e.consumed = i + 2;
      return e;
    }
  }
  e.length = !got.empty() && got[0] == '\x1a' ? 0 : got.size();
  e.error = got.size() < capacity ? brixo::kFileShort : brixo::kFileOk;
  e.consumed = got.size();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t capacity = 1 + data[0] % 200;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto path = brixo::fuzz::ScratchDir() / "lines.txt";
  brixo::fuzz::WriteFile(path, file);

  int handle = -1;
  Check(
      brixo::FileOpen(path.string(), brixo::kRead, brixo::kShareDenyNone, handle) == brixo::kFileOk,
      "open");
  brixo::FileGuard guard(handle);
  size_t at = 0;
  for (;;) {
    const Expected want = Model(file.substr(at), capacity);
    std::string buffer(capacity, ' ');
    size_t length = 12345;
    const brixo::FileError error = brixo::FileReadLine(handle, buffer, length);
    Check(error == want.error, "error value");
    Check(length == want.length, "length");
    Check(buffer.size() == capacity, "buffer keeps its size");
    Check(buffer.compare(0, length, file.substr(at, length)) == 0, "line text", buffer);
    at += want.consumed;
    if (error != brixo::kFileOk)
      break;
  }
  // The last read came back short, so the whole file was read.
  Check(at == file.size(), "reads cover the file");
  return 0;
}

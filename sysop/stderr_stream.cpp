#include "sysop/stderr_stream.h"

#include "platform/sysop_stderr.h"

namespace brixo::sysop {

SysopStderrBuf::~SysopStderrBuf() {
  Pass(true);
}

SysopStderrBuf::int_type SysopStderrBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (traits_type::to_char_type(c) == '\n')
    Pass(false);
  return c;
}

std::streamsize SysopStderrBuf::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  Pass(false);
  return n;
}

int SysopStderrBuf::sync() {
  Pass(true);
  return 0;
}

void SysopStderrBuf::Pass(bool all) {
  // A message is written in pieces; the journal is to get it as one line.
  // No line end: rfind's npos + 1 is 0, nothing whole to pass.
  const size_t end = all ? pending_.size() : pending_.rfind('\n') + 1;
  if (end == 0)
    return;
  WriteSysopStderr(std::string_view(pending_).substr(0, end));
  pending_.erase(0, end);
}

}  // namespace brixo::sysop

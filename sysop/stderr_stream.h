// Standard error as the maintenance program writes it: a stream whose lines
// go through WriteSysopStderr, so that what standard error cannot take (it
// is closed, say, under cron) reaches the system journal.
#pragma once

#include <streambuf>
#include <string>

namespace brixo::sysop {

class SysopStderrBuf : public std::streambuf {
 public:
  ~SysopStderrBuf() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Hands on every whole line; `all`: the unfinished one too.
  void Pass(bool all);
  std::string pending_;
};

}  // namespace brixo::sysop

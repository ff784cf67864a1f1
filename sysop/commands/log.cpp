// log: the visit log the door appends to, as a table.
#include <cerrno>
#include <cstring>
#include <array>
#include <istream>
#include <streambuf>

#include "dosfile/dosfile.h"

#include "sysop/commands/command.h"
#include "sysop/text.h"
#include "sysop/visitlog.h"

namespace brixo::sysop {
namespace {

// The log read through the descriptor the file layer opened.
class DescriptorReader : public std::streambuf {
 public:
  explicit DescriptorReader(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    size_t got = 0;
    const FileError e = FileRead(fd_, buffer_.data(), buffer_.size(), got);
    if (got == 0 || (e != kFileOk && e != kFileShort))
      return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  int fd_;
  std::array<char, 65536> buffer_{};
};

// Reports a bad date by throwing Usage instead of returning a status. As the .check of --since it
// takes the option's value as typed.
void CheckDay(const std::string& since) {
  if (!IsDayText(since))
    throw Usage{"--since wants a date YYYY-MM-DD, not '" + since + "'"};
}

constexpr Option kOptions[] = {
    {.name = "--since", .value = "YYYY-MM-DD", .what = "date", .check = CheckDay},
    {.name = "--wide"},
};
constexpr Operand kOperands[] = {{.shown = "FILE", .optional = true}};

}  // namespace

const std::span<const Option> kLogOptions = kOptions;
const std::span<const Operand> kLogOperands = kOperands;

int Log(const Call& call) {
  std::string since;
  bool wide = false;
  for (const auto& [option, value] : call.args.options) {
    if (option == "--since")
      since = value;
    else if (option == "--wide")
      wide = true;
  }
  // A FILE given is taken where the sysop typed it; the configured log in
  // the door directory, where the door runs.
  std::string path = call.settings.log_path;
  if (!call.args.operands.empty()) {
    path = call.args.operands[0];
    if (!path.starts_with('/') && !call.invoked_in.empty())
      path = call.invoked_in + "/" + path;
  }
  if (path.empty()) {
    call.err << "brixo-sysop: no log is set (log in brixo.conf, or BRIXO_LOG), so the door keeps "
                "no visit log; name one with brixo-sysop log FILE\n";
    return kExitFault;
  }
  // Read as the data files are: a regular file only, never through a link,
  // so a FIFO put in its place cannot hold the command.
  int handle = -1;
  if (const FileError e = FileOpen(path, kRead, kShareDenyNone, handle); e != kFileOk) {
    call.err << "brixo-sysop: "
             << (e == kFileNotFound
                     ? PathMessage(path, std::string(std::strerror(ENOENT)) +
                                             " (the door writes it at the end of a visit; is log "
                                             "in brixo.conf this file?)")
                     : PathProblem(path, e))
             << "\n";
    return kExitFault;
  }
  FileGuard guard(handle);
  DescriptorReader reader(handle);
  std::istream log(&reader);
  ShowVisitLog(log, DoorPath(path), since, wide, call.out, call.err);
  return kExitOk;
}

}  // namespace brixo::sysop

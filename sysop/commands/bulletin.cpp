// bulletin: the month's leaders for the BBS to show.
#include <optional>

#include "sysop/bulletin.h"
#include "sysop/commands/command.h"

namespace brixo::sysop {
namespace {

constexpr Option kOptions[] = {
    {.name = "--ansi"},
    {.name = "--text", .or_previous = true},
    {.name = "--html", .or_previous = true},
    {.name = "-o", .value = "FILE"},
    {.name = "--league"},
};

}  // namespace

const std::span<const Option> kBulletinOptions = kOptions;

int Bulletin(const Call& call) {
  BulletinKind kind = BulletinKind::kAnsi;
  std::optional<std::string> file;
  bool league = false;
  for (const auto& [option, value] : call.args.options) {
    if (option == "--ansi")
      kind = BulletinKind::kAnsi;
    else if (option == "--text")
      kind = BulletinKind::kText;
    else if (option == "--html")
      kind = BulletinKind::kHtml;
    else if (option == "-o")
      file = value;
    else if (option == "--league")
      league = true;
  }
  std::string bytes;
  if (league)
    bytes = MakeLeagueBulletin(kind);
  else if (const FileError e = MakeBulletin(kind, bytes); e != kFileOk)
    return call.Failed("BUSER.DAT", e);
  if (!file) {
    call.out << bytes;
    return kExitOk;
  }
  if (const SideError e = WriteWhole(*file, bytes)) {
    call.err << "brixo-sysop: " << e.text << "\n";
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace brixo::sysop

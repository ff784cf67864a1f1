// check and repair: the faults of both data files, reported or mended.
#include <sstream>

#include "sysop/commands/command.h"
#include "sysop/faults.h"

namespace brixo::sysop {
namespace {

constexpr Option kOptions[] = {{.name = "--quiet"}};

}  // namespace

const std::span<const Option> kCheckOptions = kOptions;

int Check(const Call& call) {
  // --quiet: nothing when there is nothing to report, as a cron job wants.
  const bool quiet = !call.args.options.empty();
  size_t faults = 0;
  std::string what;
  const FileError e = CheckFiles(
      [&](const Fault& f) {
        call.out << FaultLine(f) << "\n";
        ++faults;
      },
      what);
  if (e != kFileOk)
    return call.Failed(what, e);
  if (faults == 0 && !quiet)
    call.out << "BRIXO.DAT, BUSER.DAT: no faults\n";
  return faults == 0 ? kExitOk : kExitFault;
}

int Repair(const Call& call) {
  std::string what;
  std::ostringstream changes;
  bool refused = false;
  const FileError e = RepairFiles(changes, what, [&](std::string_view bytes, size_t first) {
    refused = call.RefusedForVisit(
        bytes, first, 0, "dropping records moves the ones after them from under the nodes' "
                         "in-use marks");
    return !refused;
  });
  call.out << changes.str();
  if (e != kFileOk)
    return call.Failed(what, e);
  if (refused)
    return kExitFault;
  if (changes.str().empty())
    call.out << "BRIXO.DAT, BUSER.DAT: no faults, nothing changed\n";
  return kExitOk;
}

}  // namespace brixo::sysop

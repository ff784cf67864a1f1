// check and repair: the faults of both data files and the modes of the door
// directory's files, reported or mended.
#include <algorithm>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "sysop/checkup.h"
#include "sysop/commands/command.h"
#include "sysop/extsort.h"
#include "sysop/modes.h"

namespace brixo::sysop {
namespace {

constexpr Option kOptions[] = {{.name = "--quiet"}};
constexpr Option kRepair[] = {{.name = "--force"}, {.name = "--modes"}};

// The lines of a repair, held until the player file's lock is let go (a
// terminal that takes nothing must not hold up the nodes' saves): the first
// MiB in memory, the rest in a temporary file, so a file of millions of
// faults takes no more memory than one of a few. A temporary file that fails
// throws SortError through the stream.
class HeldText : public std::streambuf {
 public:
  explicit HeldText(const SortSpace& sort) : dir_(sort.dir) {}

  bool empty() const { return held_.empty() && spill_ == nullptr; }

  void CopyTo(std::ostream& out) {
    if (spill_ == nullptr) {
      out << held_;
      return;
    }
    Spill();
    std::string block(kMemory, '\0');
    for (uint64_t at = 0; at < spill_->size(); at += block.size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), spill_->size() - at));
      spill_->ReadAt(at, block.data(), n);
      out.write(block.data(), static_cast<std::streamsize>(n));
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      Hold(std::string(1, traits_type::to_char_type(c)));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Hold({s, static_cast<size_t>(n)});
    return n;
  }

 private:
  static constexpr size_t kMemory = 1 << 20;

  void Hold(std::string_view text) {
    held_ += text;
    if (held_.size() >= kMemory)
      Spill();
  }
  void Spill() {
    if (spill_ == nullptr)
      spill_ = std::make_unique<RunFile>(dir_);
    spill_->Append(held_.data(), held_.size());
    held_.clear();
  }

  std::string dir_;
  std::string held_;
  std::unique_ptr<RunFile> spill_;
};

}  // namespace

const std::span<const Option> kCheckOptions = kOptions;
const std::span<const Option> kRepairOptions = kRepair;

int Check(const Call& call) {
  // --quiet: nothing when there is nothing to report, as a cron job wants.
  const bool quiet = !call.args.options.empty();
  size_t faults = 0;
  const auto each = [&](const Fault& f) {
    call.out << FaultLine(f) << "\n";
    ++faults;
  };
  std::string what;
  const FileError e = CheckFiles(call.sort, each, what);
  // Told even when a file cannot be read: a mode may be why.
  CheckModes(each);
  if (e != kFileOk)
    return call.Failed(what, e);
  if (faults == 0 && !quiet)
    call.out << "BRIXO.DAT, BUSER.DAT: no faults\n";
  return faults == 0 ? kExitOk : kExitFault;
}

int Repair(const Call& call) {
  std::string what;
  HeldText held(call.sort);
  std::ostream changes(&held);
  changes.exceptions(std::ios::badbit);  // a failed temporary file's SortError
  bool refused = false;
  const FileError e =
      RepairFiles(call.clock, call.sort, changes, what, [&](int handle, size_t first) {
        refused =
            call.RefusedForVisit(handle, first, 0,
                                 "dropping records moves the ones after them from under the nodes' "
                                 "in-use marks");
        return !refused;
      });
  held.CopyTo(call.out);
  // The modes after the files, so that a generation the rewrite kept is
  // narrowed too.
  const bool modes = std::any_of(call.args.options.begin(), call.args.options.end(),
                                 [](const Arguments::Given& g) { return g.name == "--modes"; });
  ModeRepair narrowed;
  if (modes)
    narrowed = RepairModes(call.out);
  if (e != kFileOk)
    return call.Failed(what, e);
  if (refused || narrowed.left != 0)
    return kExitFault;
  if (held.empty() && narrowed.narrowed == 0)
    call.out << "BRIXO.DAT, BUSER.DAT: no faults, nothing changed\n";
  return kExitOk;
}

}  // namespace brixo::sysop

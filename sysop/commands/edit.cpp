// remove, set, allow and rename: one caller's record rewritten.
#include "game/money.h"
#include "platform/posix/ascii.h"
#include "players/core/record.h"
#include "sysop/commands/command.h"
#include "sysop/names.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// The bars in the second operand are for the synopsis only: ParseArguments checks lists of values
// for options, not for operands, so Set itself must refuse an unknown field.
constexpr Operand kOperands[] = {
    {"NAME"}, {"money|best|plays", "field (money, best or plays)"}, {"VALUE"}};
constexpr Operand kRenameNames[] = {{"OLD", "name (OLD)"}, {"NEW", "new name (NEW)"}};

// Why a new name cannot be stored, or "" when it can.
std::string UnfitName(std::string_view name) {
  if (TrimRight(name).empty())
    return "a name must hold more than blanks";
  // Counts bytes, which is right for the stored CP437 form that Rename passes in, one byte a
  // character.
  if (name.size() > kNameWidth)
    return "a name must fit the " + std::to_string(kNameWidth) + " characters of the field";
  for (const char c : name) {
    // Without the cast, letters above 127 would be negative where char is signed and be taken for
    // control characters.
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      return "a name must hold no control characters";
  }
  return {};
}

// Calls EditRecord with what `edit` has to tell the sysop (in `said`) held
// back until the rewrite has committed: no "set to 77" before a full disk.
int EditAndTell(const Call& call, const NamedRecord& named, Call::Edit kind,
                const std::function<bool(std::string& record, std::string& said)>& edit,
                const std::function<void(size_t, std::string_view)>& look = {},
                const std::function<bool()>& refused = {}) {
  std::string said;
  const int status = call.EditRecord(
      named, kind, [&](std::string& record) { return edit(record, said); }, look, refused);
  // On a refusal, a moved record or a failed file, `said` is dropped and EditRecord's own message
  // on err stands alone. An edit that changed nothing still gets its text shown.
  if (status == kExitOk)
    call.out << said;
  return status;
}

}  // namespace

const std::span<const Operand> kSetOperands = kOperands;
const std::span<const Operand> kRenameOperands = kRenameNames;

int Remove(const Call& call) {
  const auto named = call.Named(call.args.operands[0]);
  if (!named)
    return kExitFault;
  // Asked before the lock is taken: nodes never wait on the sysop's answer.
  if (!call.Confirmed("remove", "Remove record " + std::to_string(named->index + 1) + " (" +
                                    QuotedName(named->field) + ") from " + DoorPath(kPlayerFile) +
                                    "?"))
    return kExitFault;
  return EditAndTell(call, *named, Call::Edit::kDrop, [&](std::string& record, std::string& said) {
    // The empty record is what marks it for dropping. It goes with kDrop, which makes EditRecord
    // look for visits on the later records too.
    record.clear();
    said = "BUSER.DAT: the record of " + QuotedName(named->field) + " removed\n";
    return true;
  });
}

int Set(const Call& call) {
  const std::string& name = call.args.operands[0];
  const std::string& field = call.args.operands[1];
  const std::string& value = call.args.operands[2];
  std::string stored;
  // Each value is checked before the name is looked up, so a mistyped one ends with the usage
  // status and BUSER.DAT is not read.
  if (field == "money" || field == "best") {
    // The game's own form: leading zeros gone, two decimals at most.
    const DecResult sum = IsValidAmount(value) ? DecAdd(value, "0") : Unexpected(kDecError);
    if (!sum) {
      call.err << "brixo-sysop: '" << value << "' is not an amount (digits, at most one point, "
               << "at most 25 digits in front of it)\n";
      return kExitUsage;
    }
    stored = *sum;
    // Measured on the sum and not on what was typed, so leading zeros do not count against the
    // width.
    if (stored.size() > kMoneyWidth) {
      call.err << "brixo-sysop: '" << value << "' does not fit the 25 characters of the field\n";
      return kExitUsage;
    }
  } else if (field == "plays") {
    // The limit of five digits keeps std::stoi from overflowing: 99999 still converts and is then
    // refused for being over 32767. A sign is no digit, so "-5" fails here.
    const bool digits = !value.empty() && value.size() <= 5 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(value) > 32767) {
      call.err << "brixo-sysop: plays must be a whole number from 0 to 32767\n";
      return kExitUsage;
    }
    // Converting there and back drops leading zeros: "007" is stored and reported as 7.
    stored = std::to_string(std::stoi(value));
  } else {
    throw Usage{"unknown field '" + field + "' (money, best or plays)"};
  }
  const auto named = call.Named(name);
  if (!named)
    return kExitFault;
  return EditAndTell(
      call, *named, Call::Edit::kInPlace, [&](std::string& record, std::string& said) {
        if (field == "plays") {
          PutWord(record, kPlaysAt, static_cast<uint16_t>(std::stoi(stored)));
        } else {
          // Padded to the full width, so that the replacement is as long as what it replaces and
          // the fields after it keep their places.
          record.replace(field == "money" ? kMoneyAt : kBestAt, kMoneyWidth,
                         PadField(stored, kMoneyWidth));
        }
        said =
            "BUSER.DAT: " + field + " of " + QuotedName(named->field) + " set to " + stored + "\n";
        return true;
      });
}

int Allow(const Call& call) {
  const auto named = call.Named(call.args.operands[0]);
  if (!named)
    return kExitFault;
  const std::string shown = QuotedName(named->field);
  const auto edit = [&](std::string& record, std::string& said) {
    // Read from the record as it stands during the rewrite, not as it was when the name was looked
    // up. Returning false leaves the file unchanged, and the command still succeeds.
    if (!PlayedToday(GetWord(record, kDateAt), call.clock)) {
      said = "BUSER.DAT: " + shown + " may already play today\n";
      return false;
    }
    // The date of the last play is moved back to yesterday, so the test above no longer holds for
    // him. His money, best and plays are left alone.
    PutWord(record, kDateAt, PackedYesterday(call.clock));
    said = "BUSER.DAT: " + shown + " may play again today\n";
    return true;
  };
  return EditAndTell(call, *named, Call::Edit::kInPlace, edit);
}

int Rename(const Call& call) {
  // Stored as the door will compare it: the BBS's spelling, case included.
  const std::string name = Cp437FromUtf8(call.args.operands[1]);
  // Judged after the conversion, since a character that takes several bytes in UTF-8 may take one
  // in the field.
  if (const std::string unfit = UnfitName(name); !unfit.empty()) {
    call.err << "brixo-sysop: " << QuotedName(name) << ": " << unfit << "\n";
    return kExitUsage;
  }
  const auto named = call.Named(call.args.operands[0]);
  if (!named)
    return kExitFault;
  // Names are compared as whole padded fields, so blanks typed at the end of the new name make no
  // difference.
  const std::string field = PadField(name, kNameWidth);
  const std::string folded = AsciiLower(field);
  const std::string old = QuotedName(named->field);
  // Another record of the new name, even in another case: the door would
  // take the first of two, and the sysop's names could no longer tell them.
  size_t clash = std::string::npos;
  std::string other;
  const auto look = [&](size_t i, std::string_view record) {
    // The record itself is left out, so a caller can be renamed from "bob" to "Bob". The first
    // clash is kept and later ones are passed over.
    if (clash == std::string::npos && i != named->index &&
        AsciiLower(record.substr(0, kNameWidth)) == folded) {
      clash = i;
      other = record.substr(0, kNameWidth);
    }
  };
  // EditRecord asks this after `look` has seen every record, so no clash can lie further on. The
  // answer true stops the rewrite.
  const auto taken = [&] {
    if (clash == std::string::npos)
      return false;
    // `other` holds the stored spelling, so comparing it with `field` tells an exact match from
    // one that differs only in case.
    call.err << "brixo-sysop: BUSER.DAT: " << QuotedName(name)
             << (other == field ? " is taken by record " : " differs only in case from record ")
             << clash + 1 << " (" << QuotedName(other) << "); nothing renamed\n";
    return true;
  };
  const std::string number = std::to_string(named->index + 1);
  return EditAndTell(
      call, *named, Call::Edit::kInPlace,
      [&](std::string& record, std::string& said) {
        // Tested inside the edit and not earlier, so a rename to the same name still goes through
        // the checks for a visit and for a clash before it reports that nothing changed.
        if (record.compare(0, kNameWidth, field) == 0) {
          said = "BUSER.DAT: record " + number + " is " + old + " already\n";
          return false;
        }
        record.replace(0, kNameWidth, field);
        said = "BUSER.DAT: record " + number + " renamed from " + old + " to " + QuotedName(field) +
               "\n";
        return true;
      },
      look, taken);
}

}  // namespace brixo::sysop

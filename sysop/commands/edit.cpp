// remove, set and allow: one caller's record rewritten.
#include "game/money.h"
#include "players/core/record.h"
#include "sysop/commands/command.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

constexpr Operand kOperands[] = {
    {"NAME"}, {"money|best|plays", "field (money, best or plays)"}, {"VALUE"}};

}  // namespace

const std::span<const Operand> kSetOperands = kOperands;

int Remove(const Call& call) {
  const std::string& name = call.args.operands[0];
  return call.EditRecord(name, Call::Edit::kDrop, [&](std::string& record) {
    record.clear();
    call.out << "BUSER.DAT: the record of \"" << name << "\" removed\n";
    return true;
  });
}

int Set(const Call& call) {
  const std::string& name = call.args.operands[0];
  const std::string& field = call.args.operands[1];
  const std::string& value = call.args.operands[2];
  std::string stored;
  if (field == "money" || field == "best") {
    int16_t error = 0;
    // The game's own form: leading zeros gone, two decimals at most.
    if (IsValidAmount(value))
      DecAdd(value, "0", stored, error);
    if (!IsValidAmount(value) || error != 0) {
      call.err << "brixo-sysop: '" << value << "' is not an amount (digits, at most one point, "
               << "at most 25 digits in front of it)\n";
      return kExitUsage;
    }
    if (stored.size() > kMoneyWidth) {
      call.err << "brixo-sysop: '" << value << "' does not fit the 25 characters of the field\n";
      return kExitUsage;
    }
  } else if (field == "plays") {
    const bool digits = !value.empty() && value.size() <= 5 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(value) > 32767) {
      call.err << "brixo-sysop: plays must be a whole number from 0 to 32767\n";
      return kExitUsage;
    }
    stored = std::to_string(std::stoi(value));
  } else {
    throw Usage{"unknown field '" + field + "' (money, best or plays)"};
  }
  return call.EditRecord(name, Call::Edit::kInPlace, [&](std::string& record) {
    if (field == "plays") {
      PutWord(record, kPlaysAt, static_cast<uint16_t>(std::stoi(stored)));
    } else {
      record.replace(field == "money" ? kMoneyAt : kBestAt, kMoneyWidth,
                     PadField(stored, kMoneyWidth));
    }
    call.out << "BUSER.DAT: " << field << " of \"" << name << "\" set to " << stored << "\n";
    return true;
  });
}

int Allow(const Call& call) {
  const std::string& name = call.args.operands[0];
  return call.EditRecord(name, Call::Edit::kInPlace, [&](std::string& record) {
    if (!PlayedToday(GetWord(record, kDateAt))) {
      call.out << "BUSER.DAT: \"" << name << "\" may already play today\n";
      return false;
    }
    PutWord(record, kDateAt, PackedYesterday());
    call.out << "BUSER.DAT: \"" << name << "\" may play again today\n";
    return true;
  });
}

}  // namespace brixo::sysop

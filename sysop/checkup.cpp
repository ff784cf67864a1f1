#include "sysop/checkup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "game/money.h"
#include "players/core/save_journal.h"
#include "players/core/days.h"
#include "players/core/month_file.h"
#include "players/core/player_file.h"
#include "players/core/record.h"
#include "players/core/side_files.h"
#include "sysop/extsort.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

using NameField = std::array<char, kNameWidth>;

std::string Quoted(std::string_view stored) {
  return "\"" + ShownName(stored) + "\"";
}

// What counts as a fault: only what the door cannot read, or would read
// wrongly. Names are the callers' keys and the door matches them byte for
// byte, so whatever name it admits (an empty one, one with control
// characters) is a caller's and is kept as stored; the tools only show it
// safely. A fault of one record on its way through the sort into record
// order: the kinds in the order they are reported for one record.
enum class FaultKind : uint8_t { kPlays, kMoney, kBest, kDate, kTwin };

struct RecordFault {
  uint32_t record;  // 1-based
  FaultKind kind;
  NameField text;  // the name or the amount as stored, blanks after it
  uint32_t value;  // the packed date, or the record the door uses
};

struct RecordOrder {
  bool operator()(const RecordFault& a, const RecordFault& b) const {
    return a.record != b.record ? a.record < b.record : a.kind < b.kind;
  }
};

RecordFault MakeFault(uint32_t record, FaultKind kind, std::string_view text = {},
                      uint32_t value = 0) {
  RecordFault f{record, kind, {}, value};
  f.text.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), f.text.size()), f.text.begin());
  return f;
}

Fault Described(const RecordFault& f) {
  const std::string text = TrimRight(std::string_view(f.text.data(), f.text.size()));
  std::string said;
  switch (f.kind) {
    case FaultKind::kPlays:
      said = "plays " + std::to_string(static_cast<int16_t>(f.value)) + " is negative";
      break;
    case FaultKind::kMoney:
    case FaultKind::kBest:
      said = std::string(f.kind == FaultKind::kMoney ? "money" : "best") + " " + Quoted(text) +
             " is not a valid amount";
      break;
    case FaultKind::kDate:
      said = "the date " + std::to_string(f.value) + " cannot be unpacked into a day";
      break;
    case FaultKind::kTwin:
      said = "a second record for " + Quoted(text) + " (the door uses record " +
             std::to_string(f.value) + ")";
      break;
  }
  return {"BUSER.DAT", f.record, std::move(said)};
}

using FaultSort = ExternalSort<RecordFault, RecordOrder>;

// The faults of one record that need no other record to see.
void CheckRecord(std::string_view record, uint32_t number, FaultSort& faults) {
  // A count past 32767 turned negative before counts stopped there.
  if (static_cast<int16_t>(GetWord(record, kPlaysAt)) < 0)
    faults.Add(MakeFault(number, FaultKind::kPlays, {}, GetWord(record, kPlaysAt)));
  for (auto [offset, kind] :
       {std::pair{kMoneyAt, FaultKind::kMoney}, std::pair{kBestAt, FaultKind::kBest}}) {
    const std::string_view amount = record.substr(offset, kMoneyWidth);
    if (!IsValidAmount(TrimRight(amount)))
      faults.Add(MakeFault(number, kind, amount));
  }
  std::string date;
  if (!PackedDateText(GetWord(record, kDateAt), date))
    faults.Add(MakeFault(number, FaultKind::kDate, {}, GetWord(record, kDateAt)));
}

// A name with its record number: sorted, the records of one name lie side
// by side, the one the door takes first.
struct NamedRecord {
  NameField name;
  uint32_t number;  // 1-based
};

struct NameOrder {
  bool operator()(const NamedRecord& a, const NamedRecord& b) const {
    const int c = std::memcmp(a.name.data(), b.name.data(), kNameWidth);
    return c != 0 ? c < 0 : a.number < b.number;
  }
};

using NameSort = ExternalSort<NamedRecord, NameOrder>;

NamedRecord Named(std::string_view name, size_t number) {
  NamedRecord n{{}, static_cast<uint32_t>(number)};
  std::memcpy(n.name.data(), name.data(), kNameWidth);
  return n;
}

// Calls `twin(record, first)` for every record after the first of its name,
// with the number of that first one.
template <typename Each>
void EachTwin(NameSort& names, Each twin) {
  names.Finish();
  NamedRecord item, first;
  bool any = false;
  while (names.Next(item)) {
    if (any && item.name == first.name) {
      twin(item, first.number);
    } else {
      first = item;
      any = true;
    }
  }
}

// A second record of a name, with the record the door uses, in record order.
struct Twin {
  uint32_t number;
  uint32_t used;
  bool operator<(const Twin& other) const { return number < other.number; }
};

std::string TornText(size_t tail) {
  return "the size is not a multiple of 96: a torn record of " + std::to_string(tail) +
         " bytes at the end";
}

}  // namespace

std::string FaultLine(const Fault& fault) {
  if (fault.record == 0)
    return fault.file + ": " + fault.text;
  return fault.file + " record " + std::to_string(fault.record) + ": " + fault.text;
}

FileError CheckFiles(const SortSpace& sort, const std::function<void(const Fault&)>& each,
                     std::string& what) {
  // BRIXO.DAT's faults are told only once BUSER.DAT could be read.
  std::vector<Fault> first;
  // Only a file that is not there is "not found"; any other reason is named.
  auto missing = [&first](const char* shown, std::string_view name, int flags = 0) {
    const FileError found = FileFind(name, flags);
    if (found == kFileNotFound)
      first.push_back({DoorPath(shown), 0,
                       std::string("no such file (the door makes ") + shown +
                           " at its first start; is this the door directory?)"});
    else if (found != kFileOk)
      first.push_back({shown, 0, "cannot be read: " + PathProblem(name, found)});
    return found != kFileOk;
  };
  what = "BRIXO.DAT";
  const SideFiles side = FindSideFiles();
  if (!side.error.empty())
    first.push_back({"BRIXO.DAT", 0, side.error});
  else if (!missing("BRIXO.DAT", side.GameData()) && ReadStoredMonth(side.GameData()) == 0)
    first.push_back({"BRIXO.DAT", 0, "holds no readable month"});

  if (const JournalState journal = LookAtJournal(); journal.present) {
    if (!journal.error.empty())
      first.push_back({kJournalFile, 0, journal.error});
    else
      first.push_back(
          {kJournalFile, 0,
           std::to_string(journal.entries) + (journal.entries == 1 ? " save" : " saves") +
               " not yet applied (" + std::to_string(journal.damaged) +
               " damaged lines); the next start or any brixo-sysop write applies them"});
  }

  what = "BUSER.DAT";
  if (missing("BUSER.DAT", kPlayerFile, kFollowShared)) {
    std::for_each(first.begin(), first.end(), each);
    return kFileOk;
  }
  NameSort names(sort);
  FaultSort records(sort);
  ScanInfo info;
  const FileError err = ScanPlayers(
      [&](size_t index, std::string_view record) {
        CheckRecord(record, static_cast<uint32_t>(index + 1), records);
        names.Add(Named(record, index + 1));
      },
      info);
  if (err != kFileOk)
    return err;
  EachTwin(names, [&](const NamedRecord& twin, uint32_t used) {
    records.Add(MakeFault(twin.number, FaultKind::kTwin,
                          std::string_view(twin.name.data(), kNameWidth), used));
  });
  records.Finish();
  std::for_each(first.begin(), first.end(), each);
  for (RecordFault f; records.Next(f);)
    each(Described(f));
  if (!info.tail.empty())
    each({"BUSER.DAT", 0, TornText(info.tail.size())});
  return kFileOk;
}

FileError RepairFiles(Clock& clock, const SortSpace& sort, std::ostream& out, std::string& what,
                      const std::function<bool(int, size_t)>& may_move) {
  what = "BRIXO.DAT";
  const SideFiles side = FindSideFiles();
  if (!side.error.empty()) {
    what = side.error;
    return kSideFault;
  }
  if (ReadStoredMonth(side.GameData()) == 0) {
    // As the door does with a month it cannot read: today's, and no reset.
    const int month = CurrentMonth(clock);
    if (const FileError err = WriteMonth(side.GameData(), month); err != kFileOk)
      return err;
    out << "BRIXO.DAT: month set to " << month << "\n";
  }
  what = "BUSER.DAT";
  if (!FileExists(kPlayerFile, kFollowShared)) {
    if (const FileError err = CreatePlayerFile(); err != kFileOk)
      return err;
    out << "BUSER.DAT: made empty\n";
    return kFileOk;
  }
  const uint16_t yesterday = PackedYesterday(clock);
  auto say = [&](size_t number, const std::string& text) {
    out << FaultLine({"BUSER.DAT", number, text}) << "\n";
  };
  // The names as stored, sorted so that the second records of one name come
  // out in record order with the first, the one the door uses. Only these
  // are dropped: a record is never renamed, and names that differ in any
  // byte are two callers.
  NameSort names(sort);
  ExternalSort<Twin, std::less<>> twins(sort);
  Twin twin{};
  bool more = false;
  RecordRewrite rewrite;
  rewrite.keep_tail = false;
  rewrite.survey = [&](size_t index, std::string_view record) {
    names.Add(Named(record.substr(0, kNameWidth), index + 1));
  };
  rewrite.surveyed = [&](const ScanInfo& info, int handle) {
    EachTwin(names, [&](const NamedRecord& second, uint32_t used) {
      twins.Add({second.number, used});
    });
    twins.Finish();
    more = twins.Next(twin);
    if (more && !may_move(handle, twin.number))
      return false;
    if (!info.tail.empty())
      say(0, "a torn record of " + std::to_string(info.tail.size()) + " bytes cut off the end");
    return true;
  };
  rewrite.edit = [&](size_t index, std::string& record) {
    const size_t number = index + 1;
    bool changed = false;
    auto mend = [&](const std::string& text) {
      say(number, text);
      changed = true;
    };
    const std::string_view name(record.data(), kNameWidth);
    if (more && twin.number == number) {
      mend("a second record for " + Quoted(TrimRight(name)) + " dropped (the door uses record " +
           std::to_string(twin.used) + ")");
      more = twins.Next(twin);
      record.clear();
      return true;
    }
    if (const auto plays = static_cast<int16_t>(GetWord(record, kPlaysAt)); plays < 0) {
      // Where the count stops now.
      PutWord(record, kPlaysAt, 32767);
      mend("plays " + std::to_string(plays) + " set to 32767");
    }
    for (auto [offset, label] : {std::pair{kMoneyAt, "money"}, std::pair{kBestAt, "best"}}) {
      const std::string amount = TrimRight(std::string_view(record).substr(offset, kMoneyWidth));
      if (!IsValidAmount(amount)) {
        record.replace(offset, kMoneyWidth, PadField("0", kMoneyWidth));
        mend(std::string(label) + " " + Quoted(amount) + " set to \"0\"");
      }
    }
    std::string date;
    if (!PackedDateText(GetWord(record, kDateAt), date)) {
      PutWord(record, kDateAt, yesterday);
      PackedDateText(yesterday, date);
      mend("a date that cannot be unpacked set to " + date);
    }
    return changed;
  };
  return RewritePlayers(rewrite, what);
}

}  // namespace brixo::sysop

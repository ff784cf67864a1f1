/*
 * Finds and mends faults in the month file and the player file. CheckFiles only reads and gathers
 * a list of faults, while RepairFiles changes the files and prints a line for each change. Both
 * judge names, amounts and dates with the same helpers, so a rule changed in one path has to be
 * matched in the other. Each handles the month first and then the players, and sets `what` to the
 * file in hand before touching it, so that a returned error can be tied to its file.
 */
#include "sysop/faults.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "game/money.h"
#include "players/datafiles.h"
#include "players/player_record.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

using NameField = std::array<char, kNameWidth>;

bool IsControl(char c) {
  // Where char is signed, CP437 letters from 0x80 up would be negative and pass for control
  // characters without this cast. NUL counts as one too.
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// A name field of blanks and NULs names nobody: no caller's name matches it.
bool EmptyName(std::string_view field) {
  // The length of 2 is given because the set itself holds a NUL; without it the set would end
  // after the blank.
  return field.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos;
}

std::string Quoted(std::string_view cp437) {
  return "\"" + Utf8FromCp437(cp437) + "\"";
}

// The faults of one record that need no other record to see.
void CheckRecord(std::string_view record, size_t number, std::vector<Fault>& faults) {
  auto fault = [&](std::string text) { faults.push_back({"BUSER.DAT", number, std::move(text)}); };
  const std::string_view name = record.substr(0, kNameWidth);
  if (EmptyName(name)) {
    // Nobody can reach it; repair drops it whole.
    fault("the name is empty");
    return;
  }
  if (std::any_of(name.begin(), name.end(), IsControl))
    fault("the name " + Quoted(TrimRight(name)) + " holds control characters");
  for (auto [offset, label] : {std::pair{kMoneyAt, "money"}, std::pair{kBestAt, "best"}}) {
    // The amount is shorter than its fixed-width field, so the padding comes off before it is
    // judged.
    const std::string amount = TrimRight(record.substr(offset, kMoneyWidth));
    if (!IsValidAmount(amount))
      fault(std::string(label) + " " + Quoted(amount) + " is not a valid amount");
  }
  std::string date;
  // Only the result matters here; the text put in `date` is not used.
  if (!PackedDateText(GetWord(record, kDateAt), date))
    fault("the date " + std::to_string(GetWord(record, kDateAt)) + " cannot be unpacked into a day");
}

// Every record after the first of its name, with that first one: found by
// sorting (name, record) pairs, so memory is 44 bytes a record.
void CheckTwins(std::vector<std::pair<NameField, uint32_t>>& names, std::vector<Fault>& faults) {
  // Pairs with equal names sort by record index, so each group starts with its earliest record,
  // the one reported as in use. If records 2, 5 and 9 share a name, 5 and 9 are each reported
  // against 2.
  std::sort(names.begin(), names.end());
  for (size_t first = 0, i = 1; i < names.size(); ++i) {
    if (names[i].first != names[first].first) {
      first = i;
      continue;
    }
    const std::string name = TrimRight(std::string_view(names[i].first.data(), kNameWidth));
    faults.push_back({"BUSER.DAT", names[i].second + 1u,
                      "a second record for " + Quoted(name) + " (the door uses record " +
                          std::to_string(names[first].second + 1u) + ")"});
  }
}

std::string TornText(size_t tail) {
  return "the size is not a multiple of 96: a torn record of " + std::to_string(tail) +
         " bytes at the end";
}

}  // namespace

std::string FaultLine(const Fault& fault) {
  // Record 0 stands for the file as a whole, as real records are numbered from 1.
  if (fault.record == 0)
    return fault.file + ": " + fault.text;
  return fault.file + " record " + std::to_string(fault.record) + ": " + fault.text;
}

int CurrentMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_mon + 1;
}

// Gives 0 for a file that is missing, cannot be read or holds a number outside 1 to 12, so callers
// need only one test.
int ReadStoredMonth() {
  int handle = -1;
  if (FileOpen(kGameDataFile, kRead, kShareDenyNone, handle) != kFileOk)
    return 0;
  FileGuard guard(handle);
  // Starting from zeros means an empty file yields 0, which is no month.
  std::array<unsigned char, 2> bytes{};
  size_t done = 0;
  if (FileRead(handle, bytes.data(), bytes.size(), done) != kFileOk)
    return 0;
  // Low byte first: bytes 7 and 0 give July, while 0 and 1 give 256 and are refused.
  const auto month = static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
  return month >= 1 && month <= 12 ? month : 0;
}

FileError WriteMonth(int month) {
  int handle = -1;
  FileError err = FileExists(kGameDataFile) ? FileOpenLocked(kGameDataFile, kReadWrite, handle)
                                             : FileCreate(kGameDataFile, 0, handle);
  if (err != kFileOk)
    return err;
  // The guard comes after the error test, so it only takes over a handle that was really opened.
  FileGuard guard(handle);
  return RecordMonth(handle, static_cast<int16_t>(month));
}

FileError CheckFiles(std::vector<Fault>& faults, std::string& what) {
  faults.clear();
  what = "BRIXO.DAT";
  if (!FileExists(kGameDataFile))
    faults.push_back({"BRIXO.DAT", 0, "not found (the door makes it at its first start)"});
  else if (ReadStoredMonth() == 0)
    faults.push_back({"BRIXO.DAT", 0, "holds no readable month"});

  what = "BUSER.DAT";
  if (!FileExists(kPlayerFile)) {
    faults.push_back({"BUSER.DAT", 0, "not found (the door makes it at its first start)"});
    // A missing player file is a fault in the list, not an error of the check; an error is
    // returned only when the scan fails.
    return kFileOk;
  }
  std::vector<std::pair<NameField, uint32_t>> names;
  ScanInfo info;
  std::vector<Fault> records;
  const FileError err = ScanPlayers(
      [&](size_t index, std::string_view record) {
        CheckRecord(record, index + 1, records);
        NameField name;
        std::memcpy(name.data(), record.data(), kNameWidth);
        // Nameless records stay out of the twin search, or two blank ones would be reported as
        // sharing a name.
        if (!EmptyName(record.substr(0, kNameWidth)))
          names.emplace_back(name, static_cast<uint32_t>(index));
      },
      info);
  if (err != kFileOk)
    return err;
  CheckTwins(names, records);
  // Twin faults were added after all the others, so they are sorted back to their records. The
  // stable sort keeps a record's own faults ahead of its twin fault.
  std::stable_sort(records.begin(), records.end(),
                   [](const Fault& a, const Fault& b) { return a.record < b.record; });
  faults.insert(faults.end(), records.begin(), records.end());
  // Added after the sort because its record number of 0 would otherwise put it ahead of every
  // record.
  if (!info.tail.empty())
    faults.push_back({"BUSER.DAT", 0, TornText(info.tail.size())});
  return kFileOk;
}

FileError RepairFiles(std::ostream& out, std::string& what) {
  what = "BRIXO.DAT";
  if (ReadStoredMonth() == 0) {
    // As the door does with a month it cannot read: today's, and no reset.
    const int month = CurrentMonth();
    if (const FileError err = WriteMonth(month); err != kFileOk)
      return err;
    out << "BRIXO.DAT: month set to " << month << "\n";
  }
  what = "BUSER.DAT";
  if (!FileExists(kPlayerFile)) {
    int handle = -1;
    if (const FileError err = FileCreate(kPlayerFile, 0, handle); err != kFileOk)
      return err;
    FileClose(handle);
    out << "BUSER.DAT: made empty\n";
    return kFileOk;
  }
  // Worked out once, so all the dates mended in one run get the same day.
  const uint16_t yesterday = PackedYesterday();
  return RewritePlayers(
      [&](std::string& bytes) {
        bool changed = false;
        // Every repair reports through here, which keeps the printed lines and the `changed`
        // result in step.
        auto say = [&](size_t number, const std::string& text) {
          out << FaultLine({"BUSER.DAT", number, text}) << "\n";
          changed = true;
        };
        // Cut first so that the loop below meets whole records only: 200 bytes become 192, two
        // records of 96.
        if (const size_t tail = bytes.size() % kRecordSize; tail != 0) {
          bytes.resize(bytes.size() - tail);
          say(0, "a torn record of " + std::to_string(tail) + " bytes cut off the end");
        }
        std::string kept;
        kept.reserve(bytes.size());
        // First record of each name: kept names point to their record number.
        std::unordered_map<std::string, size_t> seen;
        // `number` counts records as they stood before the repair, so dropping record 2 still
        // leaves the next one reported as 3.
        for (size_t at = 0, number = 1; at < bytes.size(); at += kRecordSize, ++number) {
          std::string record = bytes.substr(at, kRecordSize);
          const std::string_view name(record.data(), kNameWidth);
          if (EmptyName(name)) {
            say(number, "a record without a name dropped");
            continue;
          }
          if (std::any_of(name.begin(), name.end(), IsControl)) {
            // Copied before the replacement, since `name` looks into `record` and would show the
            // new characters afterwards.
            const std::string before = TrimRight(name);
            std::replace_if(record.begin(), record.begin() + kNameWidth, IsControl, '?');
            say(number, "control characters in the name " + Quoted(before) + " replaced: " +
                            Quoted(TrimRight(std::string_view(record).substr(0, kNameWidth))));
          }
          // The key is the name after its control characters were replaced, so two names that
          // become alike only then also count as twins. CheckTwins compares the names as stored.
          const auto [twin, first] = seen.try_emplace(record.substr(0, kNameWidth), number);
          if (!first) {
            say(number, "a second record for " + Quoted(TrimRight(name)) +
                            " dropped (the door uses record " + std::to_string(twin->second) +
                            ")");
            continue;
          }
          for (auto [offset, label] :
               {std::pair{kMoneyAt, "money"}, std::pair{kBestAt, "best"}}) {
            const std::string amount = TrimRight(std::string_view(record).substr(offset, kMoneyWidth));
            if (!IsValidAmount(amount)) {
              // Padded to the full width so the record keeps its length and the fields after it
              // their offsets.
              record.replace(offset, kMoneyWidth, PadField("0", kMoneyWidth));
              say(number, std::string(label) + " " + Quoted(amount) + " set to \"0\"");
            }
          }
          std::string date;
          if (!PackedDateText(GetWord(record, kDateAt), date)) {
            PutWord(record, kDateAt, yesterday);
            // Unpacked again only to have the new day's text for the message.
            PackedDateText(yesterday, date);
            say(number, "a date that cannot be unpacked set to " + date);
          }
          kept += record;
        }
        bytes = std::move(kept);
        return changed;
      },
      what);
}

}  // namespace brixo::sysop

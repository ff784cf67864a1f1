#include "sysop/inuse.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "dosfile/sidefile.h"
#include "players/core/record.h"
#include "players/core/side_files.h"

namespace brixo::sysop {
namespace {

// A side file beside the player file, as the door made it: none when it is
// not there or cannot be trusted.
SideFile Beside(const std::string& name) {
  SideFile file = OpenSideFile(name, SideUse::kMarksSeen);
  if (file && file.TrustedBeside(kPlayerFile))
    return SideFile();
  return file;
}

size_t Marked(int marks, size_t first, size_t count) {
  // A write lock conflicts with any mark; an OFD lock of this very process
  // taken through another open of the file conflicts too.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(first - 1);
  range.l_len = static_cast<off_t>(count);
  if (::fcntl(marks, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK)
    return 0;
  return static_cast<size_t>(range.l_start) + 1;
}

std::vector<size_t> LiveRecords(const SideFile& marks) {
  std::vector<size_t> live;
  if (!marks)
    return live;
  for (size_t found = Marked(marks.get(), 1, 0); found != 0;
       found = Marked(marks.get(), found + 1, 0))
    live.push_back(found);
  return live;
}

// The notes of BUSER.WHO by record, read a block of slots at a time; the
// zeroed slots of ended visits pass unread.
std::map<size_t, VisitNote> Notes(const SideFile& file) {
  std::map<size_t, VisitNote> notes;
  if (!file)
    return notes;
  constexpr size_t kBlock = 256 * kVisitSlot;
  std::string block(kBlock, '\0');
  for (off_t at = 0;; at += static_cast<off_t>(kBlock)) {
    const ssize_t got = ::pread(file.get(), block.data(), block.size(), at);
    if (got <= 0)
      break;
    const std::string_view read(block.data(), static_cast<size_t>(got));
    for (size_t slot = 0; slot + kVisitSlot <= read.size(); slot += kVisitSlot) {
      if (read[slot] == '\0')
        continue;
      if (auto note = DecodeVisitNote(read.substr(slot, kVisitSlot)))
        notes.emplace(static_cast<size_t>(at) / kVisitSlot + slot / kVisitSlot + 1,
                      std::move(*note));
    }
    if (static_cast<size_t>(got) < kBlock)
      break;
  }
  return notes;
}

}  // namespace

size_t RecordInVisit(size_t first, size_t count) {
  const SideFile marks = Beside(FindSideFiles().Marks());
  return marks ? Marked(marks.get(), first, count) : 0;
}

std::vector<size_t> RecordsInVisit() {
  return LiveRecords(Beside(FindSideFiles().Marks()));
}

std::vector<Visit> VisitsNow() {
  const SideFiles side = FindSideFiles();
  const std::vector<size_t> live = LiveRecords(Beside(side.Marks()));
  std::map<size_t, VisitNote> notes = Notes(Beside(side.dir + kVisitsFile));
  std::vector<Visit> visits;
  for (const size_t record : live) {
    Visit visit{record, true, std::nullopt};
    if (const auto noted = notes.find(record); noted != notes.end()) {
      visit.note = std::move(noted->second);
      notes.erase(noted);
    }
    visits.push_back(std::move(visit));
  }
  for (auto& [record, note] : notes)
    visits.push_back(Visit{record, false, std::move(note)});
  std::sort(visits.begin(), visits.end(),
            [](const Visit& a, const Visit& b) { return a.record < b.record; });
  return visits;
}

}  // namespace brixo::sysop

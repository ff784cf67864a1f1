// league: this BBS's standings to the hub and the league's back, only
// through files in the mailer's boxes (docs/LEAGUE.md). The door directory's
// league/ holds what was taken: months/YYYY-MM/ the last packet of each BBS
// for that month (at the hub the members' and its own, at a member the
// hub's), the door's standings file, the last sequence number and a log.
#include "sysop/commands/league.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "dosfile/dosfile.h"
#include "game/money.h"
#include "league/packet.h"
#include "platform/clock.h"
#include "platform/posix/fd.h"
#include "platform/posix/expected.h"
#include "platform/posix/io.h"
#include "players/core/days.h"
#include "players/core/month_file.h"
#include "players/core/month_standings.h"
#include "players/core/ranking.h"
#include "players/core/record.h"
#include "players/core/side_files.h"
#include "sysop/commands/command.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

namespace lg = brixo::league;

constexpr const char* kLeagueDir = "league";
constexpr const char* kMonthsDir = "league/months";
constexpr const char* kSequenceFile = "sequence";
constexpr const char* kLogFile = "league/log";
// At a regional hub: the last region packet it sent up.
constexpr const char* kRegionName = "region";
constexpr const char* kRegionFile = "league/region";

void CheckMonth(const std::string& value) {
  if (!lg::IsMonthText(value))
    throw Usage{"not a month YYYY-MM: '" + value + "'"};
}

constexpr Operand kOperands[] = {
    {"send|toss|show|status|history", "league command (send, toss, show, status or history)"}};
constexpr Option kOptions[] = {
    {.name = "--json"},
    {.name = "--month", .value = "YYYY-MM", .what = "month", .check = CheckMonth}};

struct Io {
  const Settings& settings;
  Clock& clock;
  std::ostream& out;
  std::ostream& err;
};

// The league's files are never more readable than the player file whose
// players they carry; its directories as searchable as they are readable.
mode_t FileMode() {
  struct stat st {};
  int fd = -1;
  if (FileOpen(kPlayerFile, kRead | kFollowShared, kShareDenyNone, fd) != kFileOk)
    return 0600;
  const FileGuard guard(fd);
  return ::fstat(fd, &st) == 0 ? (st.st_mode & 0660) | 0600 : 0600;
}

// What a line of the log and standard error say; never a key, and no text
// from a packet (its numbers only).
void Note(const Io& io, const std::string& text) {
  io.err << "brixo-sysop: league: " << text << "\n";
  (void)AppendLine(kLogFile, LocalIsoTime(io.clock.EpochSeconds()) + " " + text + "\n", FileMode());
}

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

mode_t DirectoryMode() {
  const mode_t file = FileMode();
  return file | ((file & 0444) >> 2);
}

// Made where nothing is; a link or a file planted in its place stays in the
// way (every name beneath it is then refused).
bool MakeDir(const std::string& dir) {
  const int e = MakeDirectoryEntry(dir, DirectoryMode());
  errno = e;
  return e == 0 || e == EEXIST;
}

// Nothing, or why it could not be done.
using Done = Expected<void, std::string>;

// Files put in whole or not at all, many at once: each written under
// dir/.name (a name the mailer passes over); Commit flushes them all, renames
// them into place and flushes the renames, one flush of each file system
// for all of them.
class Batch {
 public:
  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() {
    for (const Entry& e : entries_)
      (void)RemoveEntry(e.temp);
  }
  Done Add(const std::string& dir, const std::string& name, std::string_view bytes) {
    // Made anew, never opened: whatever holds the name (a FIFO, a hard link
    // of another file) is cleared first or is an error.
    const std::string temp = dir + "/." + name;
    if (const int e = RemoveEntry(temp); e != 0 && e != ENOENT) {
      errno = e;
      return Unexpected(Errno(temp));
    }
    const posix::Fd f(OpenEntry(temp, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, FileMode()));
    if (!f.ok())
      return Unexpected(Errno(temp));
    if (const int e = WriteEntry(f.get(), bytes); e != 0) {
      errno = e;
      std::string why = Errno(temp);
      (void)RemoveEntry(temp);
      return Unexpected(std::move(why));
    }
    // Only a whole file is ever renamed into place.
    entries_.push_back({dir, temp, dir + "/" + name});
    return {};
  }
  Done Commit() {
    if (!SyncFileSystems())
      return Unexpected(Errno("flush"));
    for (Entry& e : entries_) {
      if (const int err = RenameEntry(e.temp, e.target); err != 0) {
        errno = err;
        return Unexpected(Errno(e.target));
      }
      e.temp.clear();
    }
    if (!SyncFileSystems())
      return Unexpected(Errno("flush"));
    entries_.clear();
    return {};
  }

 private:
  struct Entry {
    std::string dir, temp, target;
  };
  bool SyncFileSystems() {
    std::vector<dev_t> synced;
    for (const Entry& e : entries_) {
      const posix::Fd d(OpenDirectoryEntry(e.dir));
      struct stat st {};
      if (!d.ok() || ::fstat(d.get(), &st) != 0)
        return false;
      if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end())
        continue;
      if (const int err = SyncFileSystemOf(d.get()); err != 0) {
        errno = err;
        return false;
      }
      synced.push_back(st.st_dev);
    }
    return true;
  }
  std::vector<Entry> entries_;
};

// One file by a batch of its own.
Done WriteDurable(const std::string& dir, const std::string& name, std::string_view bytes) {
  Batch batch;
  if (Done added = batch.Add(dir, name, bytes); !added)
    return added;
  return batch.Commit();
}

// The file whole, at most lg::kMaxPacketBytes, from a descriptor open on it:
// its bytes when `read` is kOk, else what went wrong (`why` for kError).
enum class Read { kOk, kMissing, kNotRegular, kOversized, kError };
struct PacketFile {
  Read read = Read::kOk;
  std::string bytes;
  std::string why;
};
PacketFile ReadPacketFrom(int fd, const std::string& path) {
  posix::FileBytes file = posix::ReadRegularFile(fd, lg::kMaxPacketBytes);
  switch (file.error) {
    case posix::ReadError::kNone:
      return {Read::kOk, std::move(file.bytes), {}};
    case posix::ReadError::kNotRegular:
      return {Read::kNotRegular, {}, {}};
    case posix::ReadError::kTooLarge:
      return {Read::kOversized, {}, {}};
    case posix::ReadError::kStat:
    case posix::ReadError::kRead:
    case posix::ReadError::kRefused:
      break;
  }
  return {Read::kError, {}, path + ": " + std::strerror(file.err)};
}

// Never through a link, never blocked by a FIFO.
int OpenPacketFile(const std::string& path) {
  return OpenEntry(path, O_RDONLY | O_NONBLOCK);
}

PacketFile OpenFailed(const std::string& path) {
  std::string why = Errno(path);
  const Read read = errno == ENOENT  ? Read::kMissing
                    : errno == ELOOP ? Read::kNotRegular
                                     : Read::kError;
  return {read, {}, std::move(why)};
}

PacketFile ReadPacketFile(const std::string& path) {
  const posix::Fd f(OpenPacketFile(path));
  if (!f.ok())
    return OpenFailed(path);
  return ReadPacketFrom(f.get(), path);
}

// A packet this BBS keeps (a slot, the standings, the region packet sent
// up): checked when it was taken or made, so read without its MAC.
Expected<lg::Packet, std::string> ReadOwnPacket(const std::string& path) {
  const PacketFile file = ReadPacketFile(path);
  if (file.read != Read::kOk)
    return Unexpected("cannot be read: " + file.why);
  const auto split = lg::SplitMac(file.bytes);
  return lg::ParseBody(split ? split->body : std::string_view(file.bytes));
}

// The temporary files of this BBS's packets that a killed run left in a box.
void ClearLeftTemps(const std::string& dir, int bbs) {
  for (const std::string& name : ListEntries(dir))
    if (name.starts_with('.'))
      if (const auto parts = lg::ParsePacketName(std::string_view(name).substr(1));
          parts && parts->from == bbs)
        (void)RemoveEntry(dir + "/" + name);
}

// The month of this BBS's tournament as YYYY-MM: BRIXO.DAT's month, in the
// year that makes it this month or one before (a reset not yet run in
// January); today's month when BRIXO.DAT holds none.
std::string LeagueMonth(Clock& clock) {
  const Date today = Today(clock);
  return MonthText(TournamentMonth(ReadStoredMonth(FindSideFiles().GameData()), today)
                       .value_or(Month{today.year, today.month}));
}

// The packets taken, from league/months/: the last of each BBS for each
// month and the last of each BBS of all.
struct Slot {
  int bbs = 0;
  uint64_t sequence = 0;
  std::string month;
  std::string path;
  int64_t taken = 0;
};
struct Slots {
  std::map<std::pair<std::string, int>, Slot> by_month;  // (month, bbs)
  std::map<int, Slot> last;                              // bbs
  void Add(Slot slot) {
    Slot& m = by_month[{slot.month, slot.bbs}];
    if (slot.sequence > m.sequence)
      m = slot;
    Slot& l = last[slot.bbs];
    if (slot.sequence > l.sequence)
      l = std::move(slot);
  }
};

Slots ScanSlots() {
  Slots slots;
  for (const std::string& month : ListEntries(kMonthsDir)) {
    if (!lg::IsMonthText(month))
      continue;
    const std::string dir = std::string(kMonthsDir) + "/" + month;
    for (const std::string& name : ListEntries(dir)) {
      const auto parts = lg::ParsePacketName(name);
      if (!parts)
        continue;
      Slot slot{parts->from, parts->sequence, month, dir + "/" + name, 0};
      struct stat st {};
      if (StatEntry(slot.path, st) == 0)
        slot.taken = st.st_mtime;
      slots.Add(std::move(slot));
    }
  }
  return slots;
}

// The league as brixo.conf sets it, with the keys read. A hub takes its
// members' packets: the league's hub (league.bbs = league.hub), or a
// regional hub, a member of the league's hub with league.member lines of
// its own, which sends its region's packet up and relays the league's
// standings down.
struct Setup {
  LeagueSettings conf;
  std::string key;                         // this BBS's, shared with its hub
  std::map<int, std::string> member_keys;  // at a hub
  bool hub = false;
  bool top = false;  // the league's hub
  bool Regional() const { return hub && !top; }
  const LeagueRegion* Region(int bbs) const {
    for (const LeagueRegion& r : conf.regions)
      if (r.bbs == bbs)
        return &r;
    return nullptr;
  }
};

bool IsMember(const LeagueSettings& conf, int bbs) {
  return std::any_of(conf.members.begin(), conf.members.end(),
                     [&](const LeagueMember& m) { return m.bbs == bbs; });
}

// At the top hub: every region a member, and every BBS number in at most
// one region's ranges, so the standings name every BBS once.
Done RegionsRefused(const LeagueSettings& conf) {
  if (!conf.regions.empty() && conf.bbs != conf.hub)
    return Unexpected(std::string("league.region is for the league's hub only"));
  for (size_t i = 0; i < conf.regions.size(); ++i) {
    const LeagueRegion& r = conf.regions[i];
    const std::string named = "league.region " + std::to_string(r.bbs);
    if (!IsMember(conf, r.bbs))
      return Unexpected(named + " has no league.member line");
    for (size_t j = 0; j < i; ++j) {
      const LeagueRegion& other = conf.regions[j];
      if (other.bbs == r.bbs)
        return Unexpected(named + " is named twice");
      for (const auto& [first, last] : r.ranges)
        for (const auto& [ofirst, olast] : other.ranges)
          if (first <= olast && ofirst <= last)
            return Unexpected(named + " holds numbers of league.region " +
                              std::to_string(other.bbs));
    }
    const auto inside = [&](int bbs) { return bbs != r.bbs && r.Holds(bbs); };
    if (inside(conf.hub))
      return Unexpected(named + " holds the hub's number");
    for (const LeagueMember& m : conf.members)
      if (inside(m.bbs))
        return Unexpected(named + " holds member " + std::to_string(m.bbs) + "'s number");
  }
  return {};
}

std::optional<Setup> LoadSetup(const Io& io) {
  const LeagueSettings& conf = io.settings.league;
  const auto refuse = [&](const std::string& text) -> std::optional<Setup> {
    io.err << "brixo-sysop: league: " << text << "\n";
    return std::nullopt;
  };
  if (!conf.Configured())
    return refuse("no league is set up (league.name in brixo.conf)");
  if (conf.bbs == 0 || conf.hub == 0)
    return refuse("league.bbs and league.hub must be set (1-9999)");
  if (conf.keyfile.empty() || conf.inbound.empty())
    return refuse("league.keyfile and league.inbound must be set");
  const bool top = conf.bbs == conf.hub;
  Setup setup{conf, {}, {}, top || !conf.members.empty(), top};
  if (const Done regions = RegionsRefused(conf); !regions)
    return refuse(regions.error());
  auto key = lg::ReadKeyFile(conf.keyfile);
  if (!key)
    return refuse("league.keyfile " + key.error());
  setup.key = std::move(*key);
  if (!top && conf.outbound.empty())
    return refuse("league.outbound must be set");
  for (const LeagueMember& m : conf.members) {
    if (m.bbs == conf.bbs || m.bbs == conf.hub)
      return refuse("league.member " + std::to_string(m.bbs) + " is " +
                    (m.bbs == conf.bbs ? "this BBS itself" : "the hub of this BBS"));
    if (setup.member_keys.contains(m.bbs))
      return refuse("league.member " + std::to_string(m.bbs) + " is named twice");
    auto member_key = lg::ReadKeyFile(m.keyfile);
    if (!member_key)
      return refuse("league.member " + std::to_string(m.bbs) + ": " + member_key.error());
    setup.member_keys[m.bbs] = std::move(*member_key);
  }
  return setup;
}

// Held while a send or toss runs, so two never mix their steps.
class LeagueLock {
 public:
  LeagueLock() {
    if (MakeDir(kLeagueDir))
      fd_.reset(OpenEntry("league/lock", O_RDWR | O_CREAT | O_NONBLOCK, FileMode()));
    if (fd_.ok())
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  explicit operator bool() const { return fd_.ok(); }

 private:
  posix::Fd fd_;
};

// The highest sequence of this BBS's packets still on disk: in the boxes it
// writes, its slots and the standings it made.
uint64_t LastSequenceShown(const Setup& setup) {
  const int bbs = setup.conf.bbs;
  uint64_t last = 0;
  const auto box = [&](const std::string& dir) {
    for (const std::string& name : ListEntries(dir)) {
      const std::string_view packet =
          name.starts_with('.') ? std::string_view(name).substr(1) : std::string_view(name);
      if (const auto parts = lg::ParsePacketName(packet); parts && parts->from == bbs)
        last = std::max(last, parts->sequence);
    }
  };
  if (setup.hub) {
    for (const LeagueMember& m : setup.conf.members)
      box(m.outbound);
    const Slots slots = ScanSlots();
    if (const auto own = slots.last.find(bbs); own != slots.last.end())
      last = std::max(last, own->second.sequence);
    if (const auto standings = lg::ReadStandings(); standings && standings->from == bbs)
      last = std::max(last, standings->sequence);
  }
  if (!setup.top) {
    box(setup.conf.outbound);
    if (const auto region = ReadOwnPacket(kRegionFile))
      last = std::max(last, region->sequence);
  }
  return last;
}

// A number above every one used before, on disk before it is used: the
// clock's microseconds when they are ahead, and never below a packet of
// this BBS still on disk, so neither a lost nor a damaged file brings back
// an old number.
std::optional<uint64_t> NextSequence(const Io& io, const Setup& setup) {
  constexpr uint64_t kMost = std::numeric_limits<int64_t>::max();
  const std::string path = std::string(kLeagueDir) + "/" + kSequenceFile;
  uint64_t last = 0;
  if (const auto [read, bytes, why] = ReadPacketFile(path); read != Read::kMissing) {
    uint64_t value = 0;
    const char* end = bytes.data() + bytes.size();
    const auto [stop, ec] = std::from_chars(bytes.data(), end, value);
    if (read != Read::kOk || ec != std::errc() || bytes.empty() || bytes[0] == '0' ||
        stop + 1 != end || *stop != '\n' || value > kMost) {
      Note(io, path +
                   " is damaged: the next number is above the clock and every packet of "
                   "this BBS still on disk");
    } else {
      last = value;
    }
  }
  last = std::max(last, LastSequenceShown(setup));
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  if (last >= kMost) {
    Note(io, "no sequence number is left above " + std::to_string(last));
    return std::nullopt;
  }
  const uint64_t next = std::max<uint64_t>(last + 1, static_cast<uint64_t>(now.count()));
  if (const Done written = WriteDurable(kLeagueDir, kSequenceFile, std::to_string(next) + "\n");
      !written) {
    Note(io, "cannot record the sequence number: " + written.error());
    return std::nullopt;
  }
  return next;
}

// This BBS's players with a visit in the tournament's month.
std::optional<std::vector<lg::Player>> OwnPlayers(const Io& io, const std::string& month, int bbs) {
  const int year = std::stoi(month.substr(0, 4));
  const int mon = std::stoi(month.substr(5, 2));
  std::vector<lg::Player> players;
  bool too_many = false;
  ScanInfo info;
  const FileError e = ScanPlayers(
      [&](size_t, std::string_view bytes) {
        const PlayerRecord r = DecodeRecord(bytes);
        const Date last = UnpackDate(r.LastDate);
        // The record's year has seven bits, as the once-a-day rule reads it.
        if (last.month != mon || (last.year - 1900) % 128 != (year - 1900) % 128)
          return;
        // Sent in the one form every reader takes, whatever the file spells.
        auto money = lg::CanonicalAmount(r.Money);
        auto best = lg::CanonicalAmount(r.Best);
        if (!money || !best || r.Plays < 0)
          return;
        if (players.size() == lg::kMaxPlayers) {
          too_many = true;
          return;
        }
        players.push_back({bbs, r.Name, std::move(*money), std::move(*best), r.Plays});
      },
      info);
  if (e != kFileOk) {
    io.err << "brixo-sysop: BUSER.DAT: " << (e == kFileShort ? "cut short" : e.text) << "\n";
    return std::nullopt;
  }
  if (too_many)
    Note(io, "more than " + std::to_string(lg::kMaxPlayers) +
                 " players this month: only the first are sent");
  return players;
}

// Drops the slots of the packet's BBS older than it in its month's folder.
void DropOlder(const std::string& dir, const lg::Packet& p) {
  for (const std::string& other : ListEntries(dir)) {
    const auto parts = lg::ParsePacketName(other);
    if (parts && parts->from == p.from && parts->sequence < p.sequence)
      (void)RemoveEntry(dir + "/" + other);
  }
}

std::string SlotDir(const lg::Packet& p) {
  return std::string(kMonthsDir) + "/" + p.month;
}

// Puts the (verified) bytes of a packet in its month's slot.
Done Take(const lg::Packet& p, std::string_view bytes, std::time_t now, Slots& slots) {
  const std::string dir = SlotDir(p);
  if (!MakeDir(kMonthsDir) || !MakeDir(dir))
    return Unexpected(Errno(dir));
  const std::string name = lg::PacketName(p.from, p.sequence);
  if (Done written = WriteDurable(dir, name, bytes); !written)
    return written;
  DropOlder(dir, p);
  slots.Add({p.from, p.sequence, p.month, dir + "/" + name, now});
  return {};
}

// Takes the packet at `path` by moving the file itself into its slot, when
// `checked` (the descriptor its bytes were read from) is still the file of
// that name, its only link, on the same file system: flushed first, stamped
// with the time it was taken. Never opened again by name, so a file put in
// its place after the check is never taken. Otherwise (false) nothing has
// moved and the caller takes a copy of the bytes checked.
bool TakeByRename(const lg::Packet& p, const std::string& path, int checked, std::string_view bytes,
                  std::time_t now, Slots& slots) {
  const std::string dir = SlotDir(p);
  if (!MakeDir(kMonthsDir) || !MakeDir(dir))
    return false;
  struct stat before {};
  if (::fstat(checked, &before) != 0 || !S_ISREG(before.st_mode) ||
      static_cast<size_t>(before.st_size) != bytes.size() || before.st_nlink != 1)
    return false;
  // Its bytes on disk before its name moves; the time it was taken need not be.
  if (::futimens(checked, nullptr) != 0 || ::fdatasync(checked) != 0)
    return false;
  const std::string target = dir + "/" + lg::PacketName(p.from, p.sequence);
  if (RenameEntry(path, target) != 0)
    return false;
  struct stat moved {};
  if (StatEntry(target, moved) != 0 || moved.st_ino != before.st_ino ||
      moved.st_dev != before.st_dev) {
    // Another file took the name meanwhile: not the one checked.
    (void)RemoveEntry(target);
    return false;
  }
  // The move itself is flushed with the inbound directory at the toss's end:
  // until then a crash leaves the packet in either place, never in none.
  DropOlder(dir, p);
  slots.Add({p.from, p.sequence, p.month, target, now});
  return true;
}

// The richest kTopPlayers of the players offered, richest first; among
// equal money the lower BBS number, then the one offered first (a BBS's
// packet is offered whole, in its order), so that the order never depends
// on which packets a toss took itself. Only money above 0 qualifies, as in
// the tournament listing.
class Board {
 public:
  void Offer(lg::Player&& player) {
    top_.Offer({player.money, player.bbs}, [&player] { return std::move(player); });
  }
  std::vector<lg::Player>& Top() { return top_.Ranked(); }

 private:
  struct KeyOf {
    MoneyRank operator()(const lg::Player& p) const { return {p.money, p.bbs}; }
  };
  Ranking<lg::Player, lg::kTopPlayers, KeyOf> top_;
};

// The leaders among the packets taken in this run, so that a packet is
// parsed once: offered to one board as they are taken, which holds while
// no BBS brought two packets (then the board is given up and every slot
// read again).
struct FreshLeaders {
  Board board;
  std::map<int, uint64_t> sequence;  // BBS: the packet offered
  bool spoiled = false;
};

void KeepLeaders(FreshLeaders& fresh, lg::Packet&& p) {
  if (!fresh.sequence.emplace(p.from, p.sequence).second) {
    fresh.spoiled = true;
    return;
  }
  for (lg::Player& player : p.players)
    fresh.board.Offer(std::move(player));
}

// The BBSes whose packets this hub takes and counts: itself and its members.
bool OfThisHub(const LeagueSettings& conf, int bbs) {
  return bbs == conf.bbs || IsMember(conf, bbs);
}

// The league's leaders (at a regional hub its region's): every BBS's last
// packet of the month, the richest kTopPlayers kept while they pass (memory
// bounded by one packet).
std::vector<lg::Player> Leaders(const Io& io, const Slots& slots, const std::string& month,
                                FreshLeaders& fresh) {
  Board from_scratch;
  Board& board = fresh.spoiled ? from_scratch : fresh.board;
  for (auto it = slots.by_month.lower_bound({month, 0});
       it != slots.by_month.end() && it->first.first == month; ++it) {
    // A regional hub's slots also keep the league's standings from above.
    if (!OfThisHub(io.settings.league, it->second.bbs))
      continue;
    if (const auto known = fresh.sequence.find(it->second.bbs);
        !fresh.spoiled && known != fresh.sequence.end() && known->second == it->second.sequence)
      continue;
    auto packet = ReadOwnPacket(it->second.path);
    if (!packet) {
      Note(io, it->second.path + ": " + packet.error());
      continue;
    }
    for (lg::Player& player : packet->players)
      board.Offer(std::move(player));
  }
  return std::move(board.Top());
}

// The standings of a month as this hub's slots hold it: every BBS's line
// (at the top hub a region's line followed by the lines of its members, as
// its last packet tells them), the leaders of that month. At a regional hub
// these are its region's: its members' standings until the league's come
// down, and the region packet it sends up.
struct HubMember {
  lg::Member line;
  int via = 0;  // the region whose packet told it; 0: this hub's own slot
};
std::vector<HubMember> HubMembers(const Io& io, const LeagueSettings& conf, const Slots& slots) {
  std::vector<HubMember> members;
  const auto member = [&](int bbs, const std::string& name) {
    lg::Member m;
    m.bbs = bbs;
    m.name = name.substr(0, lg::kMaxText);
    const auto found = slots.last.find(bbs);
    if (found != slots.last.end()) {
      m.month = found->second.month;
      m.sequence = found->second.sequence;
      m.taken = found->second.taken;
    }
    members.push_back({std::move(m), 0});
    const bool region = std::any_of(conf.regions.begin(), conf.regions.end(),
                                    [&](const LeagueRegion& r) { return r.bbs == bbs; });
    if (!region || found == slots.last.end())
      return;
    const auto packet = ReadOwnPacket(found->second.path);
    if (!packet) {
      Note(io, found->second.path + ": " + packet.error());
      return;
    }
    // Once each, as the region's numbers are its own (checked when taken).
    std::set<int> named;
    for (const lg::Member& held : packet->members)
      if (held.bbs != bbs && named.insert(held.bbs).second && members.size() < lg::kMaxMembers)
        members.push_back({held, bbs});
  };
  member(conf.bbs, conf.bbs_name.empty() ? "BBS " + std::to_string(conf.bbs) : conf.bbs_name);
  for (const LeagueMember& m : conf.members)
    member(m.bbs, m.name);
  return members;
}

lg::Packet HubStandings(const Io& io, const LeagueSettings& conf, const Slots& slots,
                        const std::string& month, FreshLeaders& fresh) {
  lg::Packet p;
  p.kind = lg::Kind::kStandings;
  p.league = conf.name;
  p.from = conf.bbs;
  p.to = conf.bbs;
  p.month = month;
  for (HubMember& m : HubMembers(io, conf, slots))
    p.members.push_back(std::move(m.line));
  p.players = Leaders(io, slots, month, fresh);
  return p;
}

// At a hub: standings into every member's outbound box, each signed with
// that member's key under this hub's next sequence, and `own` (the bytes
// of the door's standings file) into league/standings, all or none.
bool SendDown(const Io& io, const Setup& setup, lg::Packet p, std::optional<std::string> own) {
  const LeagueSettings& conf = setup.conf;
  const auto sequence = NextSequence(io, setup);
  if (!sequence)
    return false;
  p.from = conf.bbs;
  p.sequence = *sequence;
  bool ok = true;
  Batch batch;
  for (const LeagueMember& m : conf.members) {
    p.to = m.bbs;
    ClearLeftTemps(m.outbound, conf.bbs);
    if (const Done added = batch.Add(m.outbound, lg::PacketName(p.from, p.sequence),
                                     lg::SignPacket(p, setup.member_keys.at(m.bbs)));
        !added) {
      Note(io, "standings for BBS " + std::to_string(m.bbs) + " not written: " + added.error());
      ok = false;
    }
  }
  p.to = conf.bbs;
  if (!own)
    own = lg::SignPacket(p, setup.key);
  Done written = batch.Add(kLeagueDir, "standings", *own);
  if (written)
    written = batch.Commit();
  if (!written) {
    Note(io, "standings not written: " + written.error());
    return false;
  }
  io.out << "standings of " << p.month << " (" << p.players.size() << " leaders of "
         << p.members.size() << " BBSes) sent as sequence " << p.sequence << "\n";
  return ok;
}

// At a regional hub: its region's packet into the box to the league's hub,
// then into league/region, the record of what went up (in this order, so
// a kill between the two sends it again rather than never).
bool SendUp(const Io& io, const Setup& setup, lg::Packet p) {
  const LeagueSettings& conf = setup.conf;
  const auto sequence = NextSequence(io, setup);
  if (!sequence)
    return false;
  p.kind = lg::Kind::kRegion;
  p.from = conf.bbs;
  p.to = conf.hub;
  p.sequence = *sequence;
  const std::string bytes = lg::SignPacket(p, setup.key);
  ClearLeftTemps(conf.outbound, conf.bbs);
  Batch batch;
  Done written = batch.Add(conf.outbound, lg::PacketName(p.from, p.sequence), bytes);
  if (written)
    written = batch.Add(kLeagueDir, kRegionName, bytes);
  if (written)
    written = batch.Commit();
  if (!written) {
    Note(io, "region packet not written: " + written.error());
    return false;
  }
  io.out << "region of " << p.month << " (" << p.players.size() << " leaders of "
         << p.members.size() << " BBSes) sent up as sequence " << p.sequence << "\n";
  return true;
}

// At a member: the hub's last standings are the door's. At a regional hub
// they are the league's, relayed to every member too.
bool KeepHubStandings(const Io& io, const Setup& setup, const Slots& slots) {
  const auto last = slots.last.find(setup.conf.hub);
  if (last == slots.last.end())
    return true;
  const PacketFile file = ReadPacketFile(last->second.path);
  if (file.read != Read::kOk) {
    Note(io, "cannot read " + last->second.path + ": " + file.why);
    return false;
  }
  const std::string& bytes = file.bytes;
  if (setup.Regional()) {
    const auto split = lg::SplitMac(bytes);
    auto league = lg::ParseBody(split ? split->body : std::string_view(bytes));
    if (!league) {
      Note(io, last->second.path + ": " + league.error());
      return false;
    }
    return SendDown(io, setup, std::move(*league), std::move(bytes));
  }
  if (const Done written = WriteDurable(kLeagueDir, "standings", bytes); !written) {
    Note(io, "standings not written: " + written.error());
    return false;
  }
  return true;
}

const char* KindName(lg::Kind kind) {
  return kind == lg::Kind::kStandings ? "standings"
         : kind == lg::Kind::kRegion  ? "a region packet"
                                      : "a snapshot";
}

// A packet that failed a check goes to bad/ beside it, under a name not
// taken there yet.
void MoveAside(const Io& io, const std::string& inbound, const std::string& name,
               const std::string& reason) {
  const std::string bad = inbound + "/bad";
  std::string target = bad + "/" + name;
  struct stat st {};
  for (int n = 1; StatEntry(target, st) == 0; ++n)
    target = bad + "/" + name + "." + std::to_string(n);
  if (!MakeDir(bad) || (errno = RenameEntry(inbound + "/" + name, target)) != 0) {
    Note(io, inbound + "/" + name + ": " + reason +
                 "; cannot move it to bad/: " + std::strerror(errno));
    return;
  }
  SyncDirectory(bad);
  SyncDirectory(inbound);
  Note(io, inbound + "/" + name + ": moved to bad/: " + reason);
}

struct Tossed {
  int taken = 0, old = 0, bad = 0, waiting = 0;
  bool failed = false;
};

// Every league packet in the inbound directory, by sender and sequence;
// anything else there is the mailer's or another program's and is left alone.
Tossed TossInbound(const Io& io, const Setup& setup, const std::string& month, Slots& slots,
                   FreshLeaders& fresh) {
  Tossed t;
  const LeagueSettings& conf = setup.conf;
  const std::string& inbound = conf.inbound;
  bool removed = false;
  std::set<std::string> moved_into;
  // Each sender's packets in the order they were made.
  std::vector<std::pair<lg::NameParts, std::string>> packets;
  for (std::string& name : ListEntries(inbound))
    if (const auto parts = lg::ParsePacketName(name))
      packets.emplace_back(*parts, std::move(name));
  std::sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) {
    return std::pair(a.first.from, a.first.sequence) < std::pair(b.first.from, b.first.sequence);
  });
  for (const auto& entry : packets) {
    const lg::NameParts* parts = &entry.first;
    const std::string& name = entry.second;
    const std::string path = inbound + "/" + name;
    const auto bad = [&](const std::string& reason) {
      MoveAside(io, inbound, name, reason);
      ++t.bad;
    };
    // At a hub a member's packet, at a member or a regional hub the hub's.
    const std::string* key = &setup.key;
    const bool from_member = setup.hub && parts->from != conf.hub;
    if (from_member) {
      const auto found = setup.member_keys.find(parts->from);
      if (found == setup.member_keys.end()) {
        bad("from BBS " + std::to_string(parts->from) + ", which is no member of the league");
        continue;
      }
      key = &found->second;
    } else if (parts->from != conf.hub) {
      bad("from BBS " + std::to_string(parts->from) + ", which is not the league's hub");
      continue;
    }
    const posix::Fd checked(OpenPacketFile(path));
    const PacketFile file = !checked.ok() ? OpenFailed(path) : ReadPacketFrom(checked.get(), path);
    const std::string& bytes = file.bytes;
    switch (file.read) {
      case Read::kOk:
        break;
      case Read::kMissing:
        continue;
      case Read::kNotRegular:
        bad("not a regular file");
        continue;
      case Read::kOversized:
        bad("oversized (more than " + std::to_string(lg::kMaxPacketBytes) + " bytes)");
        continue;
      case Read::kError:
        Note(io, file.why);
        t.failed = true;
        continue;
    }
    auto packet = lg::OpenPacket(bytes, *key);
    if (!packet) {
      bad(packet.error());
      continue;
    }
    const LeagueRegion* region = from_member ? setup.Region(packet->from) : nullptr;
    const lg::Kind expected = !from_member ? lg::Kind::kStandings
                              : region     ? lg::Kind::kRegion
                                           : lg::Kind::kSnapshot;
    if (packet->from != parts->from || packet->sequence != parts->sequence) {
      bad("its name does not match its sender and sequence");
      continue;
    }
    if (packet->league != conf.name) {
      bad("for another league");
      continue;
    }
    if (packet->to != conf.bbs) {
      bad("for BBS " + std::to_string(packet->to) + ", not this one");
      continue;
    }
    if (packet->kind != expected) {
      bad(std::string(KindName(packet->kind)) + ", where " +
          (!from_member ? "standings"
           : region     ? "a region packet"
                        : "a snapshot") +
          " is taken from BBS " + std::to_string(packet->from));
      continue;
    }
    if (region)
      if (const Expected<void, std::string> held = lg::OutsideRegion(*packet, region->ranges);
          !held) {
        bad(held.error() + " (league.region)");
        continue;
      }
    // The hub's month leads the league: a member's month ahead of it waits.
    if (from_member && packet->month > month) {
      ++t.waiting;
      continue;
    }
    const auto last = slots.last.find(packet->from);
    if (last != slots.last.end() && packet->sequence <= last->second.sequence) {
      Note(io, path + ": sequence " + std::to_string(packet->sequence) + " of BBS " +
                   std::to_string(packet->from) + " is not after the last taken (" +
                   std::to_string(last->second.sequence) + "): removed, nothing changed");
      (void)RemoveEntry(path);
      removed = true;
      ++t.old;
      continue;
    }
    if (TakeByRename(*packet, path, checked.get(), bytes, io.clock.EpochSeconds(), slots)) {
      moved_into.insert(SlotDir(*packet));
    } else {
      if (const Done taken = Take(*packet, bytes, io.clock.EpochSeconds(), slots); !taken) {
        Note(io, path + ": not taken: " + taken.error());
        t.failed = true;
        continue;
      }
      // Only now that its copy is on disk.
      (void)RemoveEntry(path);
    }
    removed = true;
    ++t.taken;
    if (from_member && packet->month == month)
      KeepLeaders(fresh, std::move(*packet));
  }
  if (removed) {
    for (const std::string& dir : moved_into)
      SyncDirectory(dir);
    SyncDirectory(inbound);
  }
  return t;
}

// Runs a step with the league's settings loaded and its lock held, as every
// step that writes runs; a lock not had is told.
int Locked(const Io& io, int (*step)(const Io&, const Setup&)) {
  const auto setup = LoadSetup(io);
  if (!setup)
    return kExitFault;
  const LeagueLock lock;
  if (!lock) {
    io.err << "brixo-sysop: league: " << Errno("league/lock") << "\n";
    return kExitFault;
  }
  return step(io, *setup);
}

int SendWith(const Io& io, const Setup& setup) {
  const LeagueSettings& conf = setup.conf;
  const std::string month = LeagueMonth(io.clock);
  auto players = OwnPlayers(io, month, conf.bbs);
  if (!players)
    return kExitFault;
  const auto sequence = NextSequence(io, setup);
  if (!sequence)
    return kExitFault;
  lg::Packet p;
  p.league = conf.name;
  p.from = conf.bbs;
  p.to = conf.hub;
  p.sequence = *sequence;
  p.month = month;
  p.players = std::move(*players);
  const std::string bytes = lg::SignPacket(p, setup.key);
  if (setup.hub) {
    // The hub's own standings never travel: taken as a member's would be,
    // and sent on by the next toss.
    Slots slots = ScanSlots();
    if (const Done taken = Take(p, bytes, io.clock.EpochSeconds(), slots); !taken) {
      Note(io, "own standings not taken: " + taken.error());
      return kExitFault;
    }
    io.out << p.players.size() << " players of " << month << " taken as sequence " << p.sequence
           << "; league toss sends the standings\n";
    return kExitOk;
  }
  ClearLeftTemps(conf.outbound, conf.bbs);
  if (const Done written = WriteDurable(conf.outbound, lg::PacketName(p.from, p.sequence), bytes);
      !written) {
    Note(io, "packet not written: " + written.error());
    return kExitFault;
  }
  io.out << p.players.size() << " players of " << month << " sent as sequence " << p.sequence
         << "\n";
  return kExitOk;
}

// True when a BBS of this hub has a packet taken after the one the
// standings (or the region packet sent up) record for it.
bool StandingsBehind(const LeagueSettings& conf, const Slots& slots, const lg::Packet* standings) {
  for (const auto& [bbs, slot] : slots.last) {
    if (!OfThisHub(conf, bbs))
      continue;
    if (!standings)
      return true;
    const auto line = std::find_if(standings->members.begin(), standings->members.end(),
                                   [&id = bbs](const lg::Member& m) { return m.bbs == id; });
    if (line == standings->members.end() || line->sequence < slot.sequence)
      return true;
  }
  return false;
}

// The temporary files a killed send or toss left: in league/, its months'
// slots and the boxes this BBS writes.
void ClearKilledTemps(const Setup& setup) {
  for (const char* name : {"standings", kSequenceFile, kRegionName})
    (void)RemoveEntry(std::string(kLeagueDir) + "/." + name);
  for (const std::string& month : ListEntries(kMonthsDir))
    if (lg::IsMonthText(month))
      for (const std::string& name : ListEntries(std::string(kMonthsDir) + "/" + month))
        if (name.starts_with('.') && lg::ParsePacketName(std::string_view(name).substr(1)))
          (void)RemoveEntry(std::string(kMonthsDir) + "/" + month + "/" + name);
  for (const LeagueMember& m : setup.conf.members)
    ClearLeftTemps(m.outbound, setup.conf.bbs);
  if (!setup.top)
    ClearLeftTemps(setup.conf.outbound, setup.conf.bbs);
}

int TossWith(const Io& io, const Setup& setup) {
  ClearKilledTemps(setup);
  const std::string month = LeagueMonth(io.clock);
  Slots slots = ScanSlots();
  FreshLeaders fresh;
  const Tossed t = TossInbound(io, setup, month, slots, fresh);
  io.out << "taken " << t.taken << ", old " << t.old << ", bad " << t.bad << ", waiting "
         << t.waiting << "\n";
  bool ok = !t.failed;
  // Whenever a slot is newer than what the last standings (or region
  // packet) record, also when a toss was killed between taking a packet
  // and publishing.
  const LeagueSettings& conf = setup.conf;
  const auto standings = lg::ReadStandings();
  const auto from_hub = setup.top ? slots.last.end() : slots.last.find(conf.hub);
  const bool hub_news =
      from_hub != slots.last.end() && (!standings || standings->from != conf.hub ||
                                       standings->sequence < from_hub->second.sequence);
  if (!setup.hub) {
    if (hub_news)
      ok = KeepHubStandings(io, setup, slots) && ok;
    return ok && t.bad == 0 ? kExitOk : kExitFault;
  }
  // This hub's standings, made once: its leaders are read once.
  std::optional<lg::Packet> made;
  const auto made_now = [&]() -> const lg::Packet& {
    if (!made)
      made = HubStandings(io, conf, slots, month, fresh);
    return *made;
  };
  if (setup.Regional()) {
    const auto region = ReadOwnPacket(kRegionFile);
    if (StandingsBehind(conf, slots, region ? &*region : nullptr))
      ok = SendUp(io, setup, made_now()) && ok;
  }
  // A regional hub's members get the league's standings once any came
  // down, its region's before.
  if (from_hub != slots.last.end()) {
    if (hub_news)
      ok = KeepHubStandings(io, setup, slots) && ok;
  } else if (t.taken > 0 || StandingsBehind(conf, slots, standings ? &*standings : nullptr)) {
    ok = SendDown(io, setup, made_now(), std::nullopt) && ok;
  }
  // A packet set aside needs the sysop: the run is not clean.
  return ok && t.bad == 0 ? kExitOk : kExitFault;
}

std::string Shown(std::string_view cp437) {
  return ShownUtf8(Utf8FromCp437(cp437));
}

std::string Age(int64_t taken, std::time_t now) {
  if (taken == 0)
    return "never";
  const int64_t s = std::max<int64_t>(0, static_cast<int64_t>(now) - taken);
  if (s < 3600)
    return std::to_string(s / 60) + "m";
  if (s < 86400)
    return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m";
  return std::to_string(s / 86400) + "d " + std::to_string(s % 86400 / 3600) + "h";
}

bool AtHub(const LeagueSettings& conf) {
  return conf.bbs != 0 && conf.bbs == conf.hub;
}

// The standings of a month kept in league/months/: at a member the hub's
// last of that month, at the hub made anew from its slots of that month
// (at a regional hub the league's when they came down, else its region's).
std::optional<lg::Packet> KeptStandings(const Io& io, const Slots& slots,
                                        const std::string& month) {
  const LeagueSettings& conf = io.settings.league;
  const auto first = slots.by_month.lower_bound({month, 0});
  if (first == slots.by_month.end() || first->first.first != month)
    return std::nullopt;
  const auto hub = AtHub(conf) ? slots.by_month.end() : slots.by_month.find({month, conf.hub});
  if (hub == slots.by_month.end() && (AtHub(conf) || !conf.members.empty())) {
    FreshLeaders none;
    return HubStandings(io, conf, slots, month, none);
  }
  if (hub == slots.by_month.end())
    return std::nullopt;
  auto packet = ReadOwnPacket(hub->second.path);
  if (!packet || packet->kind != lg::Kind::kStandings)
    return std::nullopt;
  return std::move(packet).value();
}

// The months league/months/ keeps, oldest first.
std::vector<std::string> KeptMonths(const Slots& slots) {
  std::vector<std::string> months;
  for (const auto& [key, slot] : slots.by_month)
    if (months.empty() || months.back() != key.first)
      months.push_back(key.first);
  return months;
}

std::string PlayerJson(const lg::Packet& standings, size_t rank) {
  const lg::Player& p = standings.players[rank];
  return "{\"rank\": " + std::to_string(rank + 1) + ", \"name\": " + JsonString(ShownName(p.name)) +
         ", \"bbs\": " + std::to_string(p.bbs) +
         ", \"bbs_name\": " + JsonString(Utf8FromCp437(lg::BbsName(standings, p.bbs))) +
         ", \"plays\": " + std::to_string(p.plays) + ", \"money\": " + JsonString(p.money) +
         ", \"best\": " + JsonString(p.best) + "}";
}

int Show(const Io& io, bool json, const std::string& month) {
  const auto standings =
      month.empty() ? lg::ReadStandings() : KeptStandings(io, ScanSlots(), month);
  if (!standings) {
    if (json) {
      io.out << "null\n";
    } else if (month.empty()) {
      io.out << "No league standings yet (" << lg::kStandingsFile << ").\n";
    } else {
      io.out << "No league standings of " << month << " are kept.\n";
    }
    return kExitOk;
  }
  if (json) {
    std::string out = "{\"league\": " + JsonString(Utf8FromCp437(standings->league)) +
                      ", \"month\": " + JsonString(standings->month) +
                      ", \"sequence\": " + std::to_string(standings->sequence) + ", \"players\": [";
    for (size_t i = 0; i < standings->players.size(); ++i)
      out += std::string(i ? ", " : "") + PlayerJson(*standings, i);
    out += "], \"members\": [";
    for (size_t i = 0; i < standings->members.size(); ++i) {
      const lg::Member& m = standings->members[i];
      out += std::string(i ? ", " : "") + "{\"bbs\": " + std::to_string(m.bbs) +
             ", \"name\": " + JsonString(Utf8FromCp437(m.name)) +
             ", \"month\": " + (m.month.empty() ? "null" : JsonString(m.month)) +
             ", \"sequence\": " + std::to_string(m.sequence) +
             ", \"taken\": " + std::to_string(m.taken) + "}";
    }
    io.out << out << "]}\n";
    return kExitOk;
  }
  io.out << "League " << Shown(standings->league) << ", " << standings->month << "\n";
  std::string table = PadLeft("Rank", 4) + "  " + PadRight("Name", 25) + "  " +
                      PadRight("BBS", 20) + "  " + PadLeft("Plays", 5) + "  Money\n";
  for (size_t i = 0; i < standings->players.size(); ++i) {
    const lg::Player& p = standings->players[i];
    std::string money = p.money;
    table += PadLeft(std::to_string(i + 1), 4) + "  " + PadRight(ShownName(p.name), 25) + "  " +
             PadRight(std::to_string(p.bbs) + " " + Shown(lg::BbsName(*standings, p.bbs)), 20) +
             "  " + PadLeft(std::to_string(p.plays), 5) + "  " + FormatMoney(money) + "\n";
  }
  io.out << table;
  return kExitOk;
}

// Every kept month with its leader.
int History(const Io& io, bool json) {
  const Slots slots = ScanSlots();
  std::string table = PadRight("Month", 7) + "  " + PadLeft("Leaders", 7) + "  " +
                      PadRight("Leader", 25) + "  " + PadRight("BBS", 20) + "  Money\n";
  std::string out = "[";
  for (const std::string& month : KeptMonths(slots)) {
    const auto standings = KeptStandings(io, slots, month);
    const size_t leaders = standings ? standings->players.size() : 0;
    out += std::string(out.size() > 1 ? ", " : "") + "{\"month\": " + JsonString(month) +
           ", \"leaders\": " + std::to_string(leaders) +
           ", \"leader\": " + (leaders ? PlayerJson(*standings, 0) : "null") + "}";
    table += PadRight(month, 7) + "  " + PadLeft(std::to_string(leaders), 7) + "  ";
    if (leaders == 0) {
      table += "-\n";
      continue;
    }
    const lg::Player& p = standings->players[0];
    std::string money = p.money;
    table += PadRight(ShownName(p.name), 25) + "  " +
             PadRight(std::to_string(p.bbs) + " " + Shown(lg::BbsName(*standings, p.bbs)), 20) +
             "  " + FormatMoney(money) + "\n";
  }
  if (json)
    io.out << out << "]\n";
  else
    io.out << "League " << Shown(io.settings.league.name) << ": the months kept\n" << table;
  return kExitOk;
}

// At a hub, the BBSes it takes packets from (at the top hub a region's
// BBSes under it, as its last packet tells them); at a regional hub also
// what went up and what came down; at a member the hub's standings.
int Status(const Io& io, bool json) {
  const LeagueSettings& conf = io.settings.league;
  if (!conf.Configured()) {
    io.err << "brixo-sysop: league: no league is set up (league.name in brixo.conf)\n";
    return kExitFault;
  }
  const bool top = AtHub(conf);
  const bool regional = !top && !conf.members.empty();
  const bool tiers = top && !conf.regions.empty();
  std::string table = PadLeft("BBS", 5) + "  " + PadRight("Name", 25) + "  Month    " +
                      PadLeft("Sequence", 12) + "  " +
                      (tiers ? PadRight("Age", 7) + "  Via" : "Age") + "\n";
  std::string rows;
  const std::time_t now = io.clock.EpochSeconds();
  const auto row = [&](const lg::Member& m, int via) {
    const std::string age = Age(m.taken, now);
    table += PadLeft(std::to_string(m.bbs), 5) + "  " + PadRight(Shown(m.name), 25) + "  " +
             PadRight(m.month.empty() ? "-" : m.month, 7) + "  " +
             PadLeft(std::to_string(m.sequence), 12) + "  " +
             (tiers ? PadRight(age, 7) + "  " + (via ? std::to_string(via) : "-") : age) + "\n";
    rows += std::string(rows.empty() ? "" : ", ") + "{\"bbs\": " + std::to_string(m.bbs) +
            ", \"name\": " + JsonString(Utf8FromCp437(m.name)) +
            ", \"month\": " + (m.month.empty() ? "null" : JsonString(m.month)) +
            ", \"sequence\": " + std::to_string(m.sequence) +
            ", \"taken\": " + std::to_string(m.taken) +
            (via ? ", \"via\": " + std::to_string(via) : "") + "}";
  };
  const auto done = [&](const std::string& heading, const std::string& month, uint64_t sequence,
                        const std::string& tail_json, const std::string& tail) {
    if (json)
      io.out << "{\"hub\": " << (top || regional ? "true" : "false")
             << ", \"month\": " << (month.empty() ? "null" : JsonString(month))
             << ", \"sequence\": " << sequence << ", \"members\": [" << rows << "], \"tier\": "
             << (top        ? "\"top\""
                 : regional ? "\"regional\""
                            : "\"member\"")
             << tail_json << "}\n";
    else
      io.out << heading << table << tail;
    return kExitOk;
  };
  if (top || regional) {
    const Slots slots = ScanSlots();
    for (const HubMember& m : HubMembers(io, conf, slots))
      row(m.line, m.via);
    const std::string heading = "League " + Shown(conf.name) + ", " +
                                (top ? "hub " + std::to_string(conf.hub)
                                     : "regional hub " + std::to_string(conf.bbs) + " under hub " +
                                           std::to_string(conf.hub)) +
                                ": the last packet of each BBS" +
                                (tiers ? " (Via: the region whose last packet tells it)" : "") +
                                "\n";
    if (top)
      return done(heading, "", 0, "", "");
    // What went up to the league's hub, and the league's standings that came down.
    const auto up = ReadOwnPacket(kRegionFile);
    const auto down = slots.last.find(conf.hub);
    const auto packet_json = [](const std::string& month, uint64_t sequence) {
      return "{\"month\": " + JsonString(month) + ", \"sequence\": " + std::to_string(sequence);
    };
    std::string tail =
        "Up to hub " + std::to_string(conf.hub) + ": " +
        (up ? "the region of " + up->month + " as sequence " + std::to_string(up->sequence)
            : std::string("nothing sent yet")) +
        "\nDown from hub " + std::to_string(conf.hub) + ": ";
    std::string tail_json =
        ", \"up\": " + (up ? packet_json(up->month, up->sequence) + "}" : std::string("null")) +
        ", \"down\": ";
    if (down == slots.last.end()) {
      tail += "no league standings yet\n";
      tail_json += "null";
    } else {
      tail += "the league's standings of " + down->second.month + " as sequence " +
              std::to_string(down->second.sequence) + ", taken " + Age(down->second.taken, now) +
              " ago\n";
      tail_json += packet_json(down->second.month, down->second.sequence) +
                   ", \"taken\": " + std::to_string(down->second.taken) + "}";
    }
    return done(heading, "", 0, tail_json, tail);
  }
  const auto standings = lg::ReadStandings();
  if (!standings) {
    if (json)
      io.out << "null\n";
    else
      io.out << "League " << Shown(conf.name) << ": no standings from the hub yet.\n";
    return kExitOk;
  }
  for (const lg::Member& m : standings->members)
    row(m, 0);
  return done("League " + Shown(conf.name) + ": the hub's standings of " + standings->month +
                  " (sequence " + std::to_string(standings->sequence) +
                  "); each BBS's last packet at the hub\n",
              standings->month, standings->sequence, "", "");
}

}  // namespace

const std::span<const Operand> kLeagueOperands = kOperands;
const std::span<const Option> kLeagueOptions = kOptions;

int League(const Call& call) {
  const Io io{call.settings, call.clock, call.out, call.err};
  const std::string& action = call.args.operands[0];
  bool json = false;
  std::string month;
  for (const auto& given : call.args.options) {
    json = json || given.name == "--json";
    if (given.name == "--month")
      month = given.value;
  }
  if (json && action != "show" && action != "status" && action != "history")
    throw Usage{"--json goes with league show, status or history only"};
  if (!month.empty() && action != "show")
    throw Usage{"--month goes with league show only"};
  if (action == "send")
    return Locked(io, SendWith);
  if (action == "toss")
    return Locked(io, TossWith);
  if (action == "show")
    return Show(io, json, month);
  if (action == "status")
    return Status(io, json);
  if (action == "history")
    return History(io, json);
  throw Usage{"unknown league command '" + action + "'"};
}

int RunLeagueNightly(const Settings& settings, Clock& clock, std::ostream& out, std::ostream& err) {
  if (!settings.league.Configured())
    return kExitOk;
  const Io io{settings, clock, out, err};
  const int sent = Locked(io, SendWith);
  const int tossed = Locked(io, TossWith);
  return sent != kExitOk ? sent : tossed;
}

}  // namespace brixo::sysop

// Many nodes of a BBS starting the program at one moment on one door
// directory: returning callers and new ones mixed, the month's reset due for
// the first of them. Measures each node's time to its first question besides
// the mandated pause, every node's private memory at the menu prompt, and
// checks that every caller's record is in the player file, whole and once.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "bench/bench.h"
#include "bench/door.h"
#include "players/core/days.h"

namespace {

namespace fs = std::filesystem;
using namespace brixo::bench;

// BRIXO_BENCH_NODES (an even number) takes another count, to see how the
// figures grow with it.
const int kNodes = [] {
  const char* text = std::getenv("BRIXO_BENCH_NODES");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n >= 2 && n % 2 == 0 ? n : 256;
}();
// Callers of earlier visits in the player file; half the nodes' callers are among them.
constexpr int kOldPlayers = 4000;
// However slow the machine, the whole run ends by then.
constexpr double kLimit = 240;

constexpr std::string_view kContinue = "Do you wish to continue? (Y/n)";
constexpr std::string_view kTitleText = "Press ENTER to continue";
constexpr std::string_view kQuitText = "Are you sure that you want to Quit (Y/n): ";
constexpr std::string_view kPressSpace = "Press space or enter.....";
// The quit prompt's erase, once its 12-tick pause has run, and the listing's
// first words: what lies between them is the save.
constexpr std::string_view kErase = "\b \b\b \b";
constexpr std::string_view kListingHeading = " B r i x o ";

std::string OldName(int n) {
  char name[24];
  std::snprintf(name, sizeof name, "Player %05d", n);
  return name;
}

enum class Stage { kStart, kTitle, kMenu, kAtMenu, kQuitAsk, kListing, kEnded };

struct Node {
  std::string name;
  bool returning = false;
  std::unique_ptr<Door> door;
  Stage stage = Stage::kStart;
  size_t pos = 0;          // where the search for the next text begins
  double besides = -1;     // seconds to the first question besides the pause
  double asked = -1;       // seconds to the first question
  double checks = -1;      // seconds to the console's first byte: the data-file checks
  double cpu = -1;         // seconds on a CPU by the first question
  double runnable = -1;    // seconds waiting for a CPU by then
  double private_kb = -1;  // at the menu prompt
  double quit = -1;        // seconds from the quit's "y" to the listing: the save among it
  double heading = -1;     // from the "y" to the listing's heading: the save, not the paced output
  double erased = -1;      // from the "y" to the prompt's erase: its 12-tick pause
  double saved = -1;       // from the erase to the listing's heading: the save alone
  bool ended = false;      // the caller's side closed
  int status = -1;
};

uint16_t DayDate(time_t when) {
  const tm day = LocalDay(when);
  return brixo::PackDate(static_cast<int16_t>(day.tm_mon + 1), static_cast<int16_t>(day.tm_mday),
                         static_cast<int16_t>(day.tm_year + 1900));
}

// Time on a CPU and time waiting for one, in seconds, from /proc/<pid>/schedstat.
void ReadSchedstat(pid_t pid, double& cpu, double& runnable) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long on = 0;
  long long waiting = 0;
  if (!(in >> on >> waiting))
    Fail("cannot read the program's schedstat");
  cpu = static_cast<double>(on) / 1e9;
  runnable = static_cast<double>(waiting) / 1e9;
}

// Private_Clean + Private_Dirty of a process, in KB.
double PrivateKb(pid_t pid) {
  return ProcFieldSum(pid, "smaps_rollup", {"Private_Clean:", "Private_Dirty:"}, "smaps_rollup");
}

// The door directory: the player file of earlier callers, dated yesterday,
// and a game data file that holds last month. Each node's drop file is in
// the BBS's own directory for the node, as BBSes keep them.
std::vector<Node> MakeDirectory(const fs::path& data, const fs::path& dir, const fs::path& bbs) {
  CopyDoorFiles(data, dir);
  const tm today = LocalDay(time(nullptr));
  const char month[2] = {static_cast<char>(today.tm_mon == 0 ? 12 : today.tm_mon), 0};
  WriteFile(dir / "brixo.dat", std::string_view(month, 2));
  const uint16_t yesterday = DayDate(time(nullptr) - 86400);
  std::string players;
  for (int n = 1; n <= kOldPlayers; ++n)
    players += RecordBytes(OldName(n), yesterday);
  WriteFile(dir / "buser.dat", players);

  std::vector<Node> nodes(static_cast<size_t>(kNodes));
  for (int i = 0; i < kNodes; ++i) {
    Node& node = nodes[static_cast<size_t>(i)];
    // Every other node a returning caller, spread over the whole file.
    node.returning = i % 2 == 0;
    char name[32];
    std::snprintf(name, sizeof name, "New Caller %03d", i);
    node.name = node.returning ? OldName(1 + (i / 2) * (kOldPlayers / (kNodes / 2)) + i % 7)
                               : std::string(name);
    char sub[16];
    std::snprintf(sub, sizeof sub, "node%03d", i + 1);
    fs::create_directory(bbs / sub);
    WriteFile(bbs / sub / "door.sys", DoorSys(node.name));
  }
  return nodes;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::max<size_t>(rank, 1) - 1];
}

// Looks for `text` from the node's position; moves past it when found.
bool Seen(Node& node, std::string_view text, size_t& at) {
  at = node.door->received().find(text, node.pos);
  if (at == std::string::npos)
    return false;
  node.pos = at + text.size();
  return true;
}

// Moves one node on as far as what it received allows.
void Advance(Node& node, bool release) {
  size_t at = 0;
  Door& door = *node.door;
  switch (node.stage) {
    case Stage::kStart: {
      const size_t question = door.received().find(kContinue, node.pos);
      const size_t title = door.received().find(kTitleText, node.pos);
      if (question == std::string::npos && title == std::string::npos)
        return;
      const bool asked_new = question < title;
      if (asked_new == node.returning)
        Fail(node.name + " was taken for a " + (asked_new ? "new" : "returning") + " caller");
      at = std::min(question, title);
      node.asked = door.ArrivalOf(at);
      if (door.console_first() < 0)
        Fail("a node's console showed nothing before its first question");
      node.checks = door.console_first() - door.start();
      ReadSchedstat(door.pid(), node.cpu, node.runnable);
      node.besides = BesidesPause(door.console_first(), door.start() + node.asked, door.start());
      if (asked_new) {
        node.pos = at + kContinue.size();
        door.Type("y");
        node.stage = Stage::kTitle;
        return;
      }
      node.pos = at + kTitleText.size();
      door.Type("\r");
      node.stage = Stage::kMenu;
      return;
    }
    case Stage::kTitle:
      if (Seen(node, kTitleText, at)) {
        door.Type("\r");
        node.stage = Stage::kMenu;
      }
      return;
    case Stage::kMenu:
      if (Seen(node, kMenuPrompt, at))
        node.stage = Stage::kAtMenu;
      return;
    case Stage::kAtMenu:
      if (release) {
        door.Type("q");
        node.stage = Stage::kQuitAsk;
      }
      return;
    case Stage::kQuitAsk:
      if (Seen(node, kQuitText, at)) {
        door.Type("y");
        node.quit = WallSeconds();
        node.stage = Stage::kListing;
      }
      return;
    case Stage::kListing:
      // The prompt's erase ends its pause; the save follows it.
      if (node.erased < 0) {
        const size_t found = door.received().find(kErase, node.pos);
        if (found != std::string::npos) {
          node.erased = door.start() + door.ArrivalOf(found) - node.quit;
          node.pos = found + kErase.size();
        }
      }
      if (node.erased >= 0 && node.heading < 0) {
        const size_t found = door.received().find(kListingHeading, node.pos);
        if (found != std::string::npos) {
          node.heading = door.start() + door.ArrivalOf(found) - node.quit;
          node.saved = node.heading - node.erased;
        }
      }
      if (Seen(node, kPressSpace, at)) {
        if (node.saved < 0)
          Fail(node.name + "'s quit prompt was not erased before the listing's heading");
        node.quit = door.start() + door.ArrivalOf(at) - node.quit;
        door.Type(" ");
        node.stage = Stage::kEnded;
      }
      return;
    case Stage::kEnded:
      return;
  }
}

std::string Where(const std::vector<Node>& nodes) {
  const char* names[] = {"start",         "title",   "menu",   "at the menu",
                         "quit question", "listing", "leaving"};
  int count[7] = {};
  for (const Node& node : nodes) {
    if (!node.ended)
      ++count[static_cast<int>(node.stage)];
  }
  std::string text;
  for (int i = 0; i < 7; ++i) {
    if (count[i] > 0)
      text += " " + std::to_string(count[i]) + " at " + names[i] + ";";
  }
  return text;
}

// Pumps every node until `done` holds for all of them; a failure once the
// deadline passes, unless `what` is null: then it is the end.
template <typename Done>
void PumpAll(std::vector<Node>& nodes, bool release, double deadline, const char* what, Done done) {
  std::vector<pollfd> fds;
  for (;;) {
    bool all = true;
    for (Node& node : nodes) {
      Advance(node, release);
      all = all && done(node);
    }
    if (all)
      return;
    if (WallSeconds() > deadline && what == nullptr)
      return;
    if (WallSeconds() > deadline)
      Fail(std::string("not every node ") + what + " in time:" + Where(nodes));
    fds.clear();
    for (const Node& node : nodes) {
      pollfd pair[2];
      node.door->Watch(pair);
      if (node.ended)
        pair[0].fd = -1;  // an ended line reads as hung up for good
      fds.insert(fds.end(), pair, pair + 2);
    }
    if (poll(fds.data(), fds.size(), 10) <= 0)
      continue;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const pollfd pair[2] = {fds[2 * i], fds[2 * i + 1]};
      if ((pair[0].revents | pair[1].revents) != 0 && !nodes[i].door->Take(pair))
        nodes[i].ended = true;
    }
  }
}

void RaiseFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Two pseudo-terminals a node, both ends of the console's.
  const rlim_t want = 4 * static_cast<rlim_t>(kNodes) + 64;
  if (limit.rlim_cur >= want)
    return;
  limit.rlim_cur = std::min(limit.rlim_max, want);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < want)
    Fail("too few descriptors allowed for " + std::to_string(kNodes) + " nodes");
}

// The player file afterwards: whole records, each of the earlier callers
// and each new one once.
void CheckPlayerFile(const fs::path& dir, const std::vector<Node>& nodes) {
  const std::string file = ReadFile(dir / "buser.dat");
  if (file.size() % brixo::kRecordSize != 0)
    Fail("the player file is " + std::to_string(file.size()) + " bytes, not whole records");
  std::multiset<std::string> names;
  for (size_t at = 0; at < file.size(); at += brixo::kRecordSize)
    names.insert(brixo::DecodeRecord(std::string_view(file).substr(at, brixo::kRecordSize)).Name);
  std::multiset<std::string> want;
  for (int n = 1; n <= kOldPlayers; ++n)
    want.insert(OldName(n));
  for (const Node& node : nodes) {
    if (!node.returning)
      want.insert(node.name);
  }
  if (names != want)
    Fail("the player file holds " + std::to_string(names.size()) + " records, not each of the " +
         std::to_string(want.size()) + " callers once");
  const uint16_t today = DayDate(time(nullptr));
  for (size_t at = 0; at < file.size(); at += brixo::kRecordSize) {
    const brixo::PlayerRecord record =
        brixo::DecodeRecord(std::string_view(file).substr(at, brixo::kRecordSize));
    const bool played = !record.Name.starts_with("Player") ||
                        std::any_of(nodes.begin(), nodes.end(),
                                    [&](const Node& n) { return n.name == record.Name; });
    // The reset cleared every record; each visit then saved once, today.
    if (played && (record.Plays != 1 || record.LastDate != today || record.Money != "1000"))
      Fail(record.Name + "'s record is not what his visit saved");
    if (!played && (record.Plays != 0 || record.Money != "0"))
      Fail(record.Name + "'s record was not reset");
  }
}

// The floor of the quit figure: `count` processes that each write and flush
// its own 96 bytes of one file at one moment, under a lock taken with a
// blocking wait (the whole file, or the record only); the p99 of the time
// from the release to each one's unlock, in ms.
double SaveFloor(const fs::path& dir, int count, bool whole) {
  const std::string path = (dir / "floor.dat").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(static_cast<size_t>(count) * 96, 'x');
  }
  int go[2], done[2];
  if (::pipe(go) != 0 || ::pipe(done) != 0)
    Fail("pipe failed");
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1)
        ::_exit(1);
      const double t0 = WallSeconds();
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = whole ? 0 : static_cast<off_t>(i) * 96;
      fl.l_len = whole ? 0 : 96;
      if (fd < 0 || ::fcntl(fd, F_OFD_SETLKW, &fl) != 0)
        ::_exit(1);
      const std::string bytes(96, 'y');
      if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(i) * 96) != 96 ||
          ::fsync(fd) != 0)
        ::_exit(1);
      ::close(fd);
      const double took = WallSeconds() - t0;
      ::_exit(::write(done[1], &took, sizeof took) == sizeof took ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(done[1]);
  ::usleep(200'000);  // every child waits at its read
  const std::string release(static_cast<size_t>(count), 'g');
  if (::write(go[1], release.data(), release.size()) != count)
    Fail("the release failed");
  std::vector<double> took;
  double t = 0;
  while (::read(done[0], &t, sizeof t) == sizeof t)
    took.push_back(1000.0 * t);
  for (const pid_t pid : children)
    ::waitpid(pid, nullptr, 0);
  ::close(go[1]);
  ::close(done[0]);
  if (took.size() != static_cast<size_t>(count))
    Fail("a floor process failed");
  return Percentile(took, 0.99);
}

void Measure(const fs::path& binary, const fs::path& data) {
  RaiseFileLimit();
  ScratchDir dir("nodes");
  ScratchDir bbs("bbs");
  std::vector<Node> nodes = MakeDirectory(data, dir.path(), bbs.path());
  // Every node is made ready first, then all are let go at one moment.
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0)
    Fail("pipe");
  for (size_t i = 0; i < nodes.size(); ++i) {
    char sub[48];
    std::snprintf(sub, sizeof sub, "node%03zu/door.sys", i + 1);
    const std::string drop = (bbs.path() / sub).string();
    nodes[i].door = std::make_unique<Door>(
        binary, dir.path(), DoorOptions{.drop = drop, .gate = gate[0], .gate_writer = gate[1]});
  }
  const double begun = WallSeconds();
  for (Node& node : nodes)
    node.door->Started(begun);
  close(gate[1]);
  close(gate[0]);
  const double deadline = begun + kLimit;
  PumpAll(nodes, false, deadline, "reached its menu prompt",
          [](const Node& n) { return n.stage == Stage::kAtMenu; });
  // Every node at its prompt at once: what each holds privately then.
  PumpAll(nodes, false, WallSeconds() + 0.5, nullptr, [](const Node&) { return false; });
  std::vector<double> memory;
  for (Node& node : nodes)
    memory.push_back(PrivateKb(node.door->pid()));
  PumpAll(nodes, true, deadline, "ended its visit", [](const Node& n) { return n.ended; });
  for (Node& node : nodes) {
    node.status = node.door->Wait();
    if (!WIFEXITED(node.status) || WEXITSTATUS(node.status) != 0)
      Fail(node.name + "'s visit did not end with status 0");
  }
  CheckPlayerFile(dir.path(), nodes);

  // One of every node's figures, in milliseconds.
  const auto ms = [&](double Node::*field) {
    std::vector<double> out;
    for (const Node& node : nodes)
      out.push_back(1000.0 * (node.*field));
    return out;
  };
  const std::vector<double> besides = ms(&Node::besides);
  const std::vector<double> asked = ms(&Node::asked);
  const std::vector<double> checks = ms(&Node::checks);
  const std::vector<double> cpu = ms(&Node::cpu);
  const std::vector<double> runnable = ms(&Node::runnable);
  const std::vector<double> quit = ms(&Node::quit);
  const std::string of = std::to_string(kNodes) + " nodes at once, half of them new callers, " +
                         "the month's reset due";
  const std::string target = "p99 within 40 ms; " + of;
  Figure("start to the first question besides the 12-tick pause, p50", Percentile(besides, 0.5), 1,
         "ms", target);
  Figure("start to the first question besides the 12-tick pause, p99", Percentile(besides, 0.99), 1,
         "ms", target);
  Figure("start to the first question besides the 12-tick pause, max", Percentile(besides, 1.0), 1,
         "ms", target);
  char split[128];
  std::snprintf(
      split, sizeof split,
      "part of the above; the month's test and reset among them; p50 %.1f ms, max %.1f ms",
      Percentile(checks, 0.5), Percentile(checks, 1.0));
  Figure("start to the local screen's first byte, p99", Percentile(checks, 0.99), 1, "ms", split);
  char busy[160];
  std::snprintf(busy, sizeof busy,
                "part of the first figures: the machine's cores shared by every node; p50 %.1f ms; "
                "CPU a node p50 %.1f ms, p99 %.1f ms",
                Percentile(runnable, 0.5), Percentile(cpu, 0.5), Percentile(cpu, 0.99));
  Figure("start to the first question waiting for a CPU, p99", Percentile(runnable, 0.99), 1, "ms",
         busy);
  char with[96];
  std::snprintf(with, sizeof with, "the pause is 604-659 ms; p50 %.0f ms, max %.0f ms",
                Percentile(asked, 0.5), Percentile(asked, 1.0));
  Figure("start to the first question, p99", Percentile(asked, 0.99), 1, "ms",
         "within 50 ms of the pause; " + std::string(with));
  Figure("records lost or doubled after " + std::to_string(kNodes) + " visits", 0, 0, "records",
         "0; " + std::to_string(kOldPlayers + kNodes / 2) + " records whole, each caller once");
  char saves[96];
  std::snprintf(saves, sizeof saves,
                "none set; every node quits at once, each save waits for the "
                "others'; p50 %.0f ms",
                Percentile(quit, 0.5));
  Figure("quit to the listing with every node saving at once, p99", Percentile(quit, 0.99), 0, "ms",
         std::string(saves) + ", max " + std::to_string(static_cast<int>(Percentile(quit, 1.0))) +
             " ms");
  const std::vector<double> heading = ms(&Node::heading);
  const std::vector<double> erased = ms(&Node::erased);
  const std::vector<double> saved = ms(&Node::saved);
  const double floor_whole = SaveFloor(dir.path(), kNodes, true);
  const double floor_record = SaveFloor(dir.path(), kNodes, false);
  char floors[240];
  std::snprintf(floors, sizeof floors,
                "at most 100 ms and 2 times the floor; floor %.1f ms (%d processes writing and "
                "flushing 96 bytes under a blocking whole-file lock; %.1f ms with a record lock); "
                "p50 %.1f ms, max %.1f ms",
                floor_whole, kNodes, floor_record, Percentile(saved, 0.5), Percentile(saved, 1.0));
  Figure("quit to the listing's heading from the prompt's erase (the save), p99",
         Percentile(saved, 0.99), 1, "ms", floors);
  char whole[160];
  std::snprintf(whole, sizeof whole,
                "none set; the prompt's 12-tick pause (604-659 ms; p99 %.0f ms here) and the save; "
                "p50 %.0f ms",
                Percentile(erased, 0.99), Percentile(heading, 0.5));
  Figure("quit to the listing's heading from the \"y\", p99", Percentile(heading, 0.99), 0, "ms",
         whole);
  double total = 0;
  for (double kb : memory)
    total += kb;
  char spread_kb[64];
  std::snprintf(spread_kb, sizeof spread_kb, "; smallest %.0f KB, largest %.0f KB",
                Percentile(memory, 0), Percentile(memory, 1.0));
  Figure("private memory a node at the menu prompt, median", Median(memory), 0, "KB",
         "at most 300 KB; smaps_rollup Private_Clean + Private_Dirty" + std::string(spread_kb));
  Figure("private memory of " + std::to_string(kNodes) + " nodes at the menu prompt", total / 1024,
         1, "MB", "at most " + std::to_string(300 * kNodes / 1024) + " MB");
}

}  // namespace

int main(int argc, char** argv) {
  return Run([&] {
    if (argc != 3)
      Fail("usage: bench_nodes BRIXO_BINARY DATA_DIR");
    Measure(fs::absolute(argv[1]), fs::absolute(argv[2]));
  });
}

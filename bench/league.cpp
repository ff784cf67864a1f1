// The league at scale: the size of a BBS's packet of 10,000 players, and the
// hub's toss of 200 members' packets of 10,000 players each (the built
// brixo-sysop, wall time and peak resident memory, median of 3), beside a
// toss of 20 such packets, whose peak must be the same: memory bounded by
// one packet, not by the league. Then a league of 1,000 BBSes of 1,000
// players through 10 regional hubs: each regional hub's toss of its 100
// members' snapshots, then the top hub's toss of the 10 regions' packets.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "league/packet.h"

namespace {

namespace fs = std::filesystem;
namespace lg = brixo::league;
using brixo::bench::Fail;

// Snapshot's default packet size. The report's labels spell out 10000, 1000 and 10 as text, so a
// change to these constants needs the labels in main changed too.
constexpr int kPlayers = 10000;
constexpr int kRegions = 10;
// With 10 regions the members take the numbers 2 to 1001, which must stay below 9001, where the
// regional hubs' numbers begin.
constexpr int kRegionMembers = 100;
constexpr int kRegionPlayers = 1000;

std::string ThisMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give "2026-12". The remainders bound
  // both numbers to four and two digits, which keeps the text well within the buffer.
  std::snprintf(text, sizeof text, "%04d-%02d", (local.tm_year + 1900) % 10000,
                (local.tm_mon + 1) % 100);
  return text;
}

// Derived from the number alone, so the text written to a BBS's key file and the key that signs
// its packets agree without being passed around.
std::string Key(int bbs) {
  return "the secret of member " + std::to_string(bbs) + " and the hub";
}

// A member's month of `players` callers, names and amounts as real ones run.
lg::Packet Snapshot(int bbs, const std::string& month, int to = 1, int players = kPlayers) {
  lg::Packet p;
  p.league = "Bench League";
  p.from = bbs;
  p.to = to;
  // The same 1 goes to PacketName when the packet is stored.
  p.sequence = 1;
  p.month = month;
  for (int i = 0; i < players; ++i) {
    // 7919 shares no factor with 2000000, so the amounts within one packet all differ and come in
    // no sorted order. For BBS 2, caller 0 gets 209458 and caller 1 gets 217377; the first is
    // written "209458.5", since every third caller has a half. The product with bbs is computed in
    // int, which holds for numbers up to 20505.
    const int64_t n = (int64_t{i} * 7919 + bbs * 104729) % 2000000;
    p.players.push_back({bbs, "Caller " + std::to_string(bbs) + "-" + std::to_string(i),
                         std::to_string(n) + (i % 3 == 0 ? ".5" : ""), std::to_string(n + 1000),
                         i % 300});
  }
  return p;
}

struct Measured {
  double ms = 0;
  double peak_mib = 0;
};

// Runs one toss as a child process and times it from before the fork until it has been reaped, so
// program start and exit are included. With must_succeed false the exit status is ignored, but a
// failed fork or wait still ends the benchmark.
Measured Toss(const std::string& program, const fs::path& door, bool must_succeed = true) {
  const double start = brixo::bench::WallSeconds();
  const pid_t pid = fork();
  if (pid < 0)
    Fail("fork failed");
  if (pid == 0) {
    // The program's messages are discarded, which keeps them out of the report.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // execl does not search PATH: the program must be given as a path, and a relative one is
    // resolved from the current directory.
    execl(program.c_str(), program.c_str(), "-d", door.c_str(), "league", "toss", nullptr);
    // _exit skips the destructors and stdio buffers copied by the fork; unwinding here instead
    // would delete the parent's scratch directory. The parent sees status 127 as a failed toss.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child. RUSAGE_CHILDREN would keep the largest peak of all
  // tosses so far, and the 20-member and 200-member figures could not be compared.
  if (wait4(pid, &status, 0, &usage) != pid ||
      (must_succeed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)))
    Fail("brixo-sysop league toss failed");
  // Linux counts ru_maxrss in KiB, hence the division by 1024 for MiB.
  return {(brixo::bench::WallSeconds() - start) * 1000.0,
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// A hub with `members` members whose packets wait in its inbound; median of 3 tosses.
Measured HubToss(const std::string& program, int members) {
  brixo::bench::ScratchDir scratch("league");
  const fs::path root = scratch.path();
  const fs::path door = root / "door";
  fs::create_directories(door);
  fs::create_directories(root / "in");
  fs::create_directories(root / "packets");
  const std::string month = ThisMonth();
  std::string conf =
      "league.name = Bench League\nleague.bbs = 1\nleague.hub = 1\n"
      "league.keyfile = " +
      (root / "key1").string() + "\nleague.inbound = " + (root / "in").string() + "\n";
  brixo::bench::WriteFile(root / "key1", Key(1));
  chmod((root / "key1").c_str(), 0600);
  // Number 1 is the hub itself, so 20 members are BBSes 2 to 21.
  for (int bbs = 2; bbs < members + 2; ++bbs) {
    const fs::path key = root / ("key" + std::to_string(bbs));
    const fs::path box = root / ("box" + std::to_string(bbs));
    brixo::bench::WriteFile(key, Key(bbs));
    chmod(key.c_str(), 0600);
    fs::create_directories(box);
    conf += "league.member = " + std::to_string(bbs) + ", BBS number " + std::to_string(bbs) +
            ", " + key.string() + ", " + box.string() + "\n";
    // Packets are built and signed once, outside the timed part, and kept apart from the inbound
    // directory because each toss empties that one.
    brixo::bench::WriteFile(root / "packets" / lg::PacketName(bbs, 1),
                            lg::SignPacket(Snapshot(bbs, month), Key(bbs)));
  }
  brixo::bench::WriteFile(door / "brixo.conf", conf);
  // Writes the set-up's files to disk now, so that their write-back does not fall into the timed
  // toss.
  sync();
  std::vector<double> ms, peak;
  for (int run = 0; run < 3; ++run) {
    // Drops what the previous run left in the door, so each run starts from the same state; on the
    // first run there is nothing to remove and that is no error.
    fs::remove_all(door / "league");
    for (const auto& entry : fs::directory_iterator(root / "packets"))
      fs::copy_file(entry.path(), root / "in" / entry.path().filename());
    sync();
    const Measured m = Toss(program, door);
    // Exit status 0 alone does not show that the packets were taken, and a toss that skipped some
    // would look too fast.
    if (!fs::is_empty(root / "in"))
      Fail("the toss left packets in the inbound directory");
    ms.push_back(m.ms);
    peak.push_back(m.peak_mib);
  }
  // The two medians are taken separately and may come from different runs.
  return {brixo::bench::Median(ms), brixo::bench::Median(peak)};
}

// A door directory that tosses for the league: its brixo.conf, its key.
void MakeHub(const fs::path& root, const std::string& name, const std::string& conf) {
  fs::create_directories(root / name / "door");
  fs::create_directories(root / name / "in");
  brixo::bench::WriteFile(root / name / "door" / "brixo.conf", conf);
}

std::string KeyFile(const fs::path& root, int bbs) {
  const fs::path key = root / "keys" / std::to_string(bbs);
  // A regional hub's key is asked for twice, for its own configuration and for its member line at
  // the top hub; both get the same file, written at the first request.
  if (!fs::exists(key)) {
    fs::create_directories(root / "keys");
    brixo::bench::WriteFile(key, Key(bbs));
    chmod(key.c_str(), 0600);
  }
  return key.string();
}

// 1,000 BBSes of 1,000 players in 10 regions: regional hub 9001 holds
// members 2-101, 9002 holds 102-201, and so on; the top hub is BBS 1. One
// round's tosses, median of 3: the regions one after another, then the top.
struct Tiered {
  // Each field is a median of its own, so ms need not equal the sum of any one run's parts.
  // peak_mib is the highest peak among a run's 11 tosses.
  double ms = 0, slowest_region_ms = 0, top_ms = 0, peak_mib = 0;
};
Tiered RegionalToss(const std::string& program) {
  brixo::bench::ScratchDir scratch("league-regions");
  const fs::path root = scratch.path();
  const std::string month = ThisMonth();
  // The settings that all 11 hubs share. `hub` is the directory name under root, and league.hub is
  // 1 for the regional hubs as well.
  const auto common = [&](int bbs, const std::string& hub) {
    return "league.name = Bench League\nleague.bbs = " + std::to_string(bbs) +
           "\nleague.hub = 1\nleague.keyfile = " + KeyFile(root, bbs) +
           "\nleague.inbound = " + (root / hub / "in").string() + "\n";
  };
  std::string top = common(1, "top");
  for (int r = 1; r <= kRegions; ++r) {
    const int region = 9000 + r;
    const std::string hub = "region" + std::to_string(r);
    // Region 1 starts at 2, region 2 at 102 and region 10 at 902, ending at 1001. The loop that
    // makes the boxes below repeats this formula and must stay in step with it.
    const int first = (r - 1) * kRegionMembers + 2;
    top += "league.member = " + std::to_string(region) + ", Region " + std::to_string(r) + ", " +
           KeyFile(root, region) + ", " + (root / "top" / hub).string() + "\n" +
           "league.region = " + std::to_string(region) + ", " + std::to_string(first) + "-" +
           std::to_string(first + kRegionMembers - 1) + "\n";
    std::string conf =
        common(region, hub) + "league.outbound = " + (root / hub / "up").string() + "\n";
    fs::create_directories(root / "packets" / hub);
    for (int bbs = first; bbs < first + kRegionMembers; ++bbs) {
      // The number is appended after the path became a string, giving region1/box2, the same name
      // the run loop creates.
      conf += "league.member = " + std::to_string(bbs) + ", BBS number " + std::to_string(bbs) +
              ", " + KeyFile(root, bbs) + ", " + (root / hub / "box").string() +
              std::to_string(bbs) + "\n";
      // Addressed to the regional hub, not to BBS 1 as by default, and signed with the member's
      // own key.
      brixo::bench::WriteFile(
          root / "packets" / hub / lg::PacketName(bbs, 1),
          lg::SignPacket(Snapshot(bbs, month, region, kRegionPlayers), Key(bbs)));
    }
    MakeHub(root, hub, conf);
  }
  MakeHub(root, "top", top);
  sync();
  std::vector<double> total, slowest, top_ms, peak;
  for (int run = 0; run < 3; ++run) {
    std::vector<fs::path> dirs = {root / "top"};
    for (int r = 1; r <= kRegions; ++r)
      dirs.push_back(root / ("region" + std::to_string(r)));
    // Removes boxes and outgoing packets of the previous run along with the door's league state.
    // The keys and the prepared packets lie directly under root, outside these directories, and
    // survive.
    for (const fs::path& dir : dirs) {
      fs::remove_all(dir / "door" / "league");
      for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "door" && entry.path().filename() != "in")
          fs::remove_all(entry.path());
    }
    // Puts back the directories just cleared and refills each regional inbound from the prepared
    // packets.
    for (int r = 1; r <= kRegions; ++r) {
      const std::string hub = "region" + std::to_string(r);
      fs::create_directories(root / hub / "up");
      fs::create_directories(root / "top" / hub);
      for (int bbs = (r - 1) * kRegionMembers + 2;
           bbs < (r - 1) * kRegionMembers + 2 + kRegionMembers; ++bbs)
        fs::create_directories(root / hub / ("box" + std::to_string(bbs)));
      for (const auto& entry : fs::directory_iterator(root / "packets" / hub))
        fs::copy_file(entry.path(), root / hub / "in" / entry.path().filename());
    }
    sync();
    double ms = 0, worst = 0, most = 0;
    for (int r = 1; r <= kRegions; ++r) {
      const fs::path hub = root / ("region" + std::to_string(r));
      const Measured m = Toss(program, hub / "door");
      if (!fs::is_empty(hub / "in"))
        Fail("a regional toss left packets in its inbound directory");
      // The mailer's part: the region's packet up to the top hub.
      for (const auto& entry : fs::directory_iterator(hub / "up"))
        fs::rename(entry.path(), root / "top" / "in" / entry.path().filename());
      // Only the time inside Toss is added, so moving packets between the hubs costs the figure
      // nothing.
      ms += m.ms;
      worst = std::max(worst, m.ms);
      most = std::max(most, m.peak_mib);
    }
    // The regional tosses' output reaches the disk before the top hub's clock starts.
    sync();
    const Measured m = Toss(program, root / "top" / "door");
    if (!fs::is_empty(root / "top" / "in"))
      Fail("the top hub's toss left packets in its inbound directory");
    // An empty inbound proves little here: had the regions sent nothing up, it would be empty from
    // the start. The standings must therefore name 1 + 10 + 1000 = 1011 BBSes and a full list of
    // leaders.
    const auto standings =
        lg::ReadStandings((root / "top" / "door" / "league" / "standings").string());
    if (!standings || standings->players.size() != lg::kTopPlayers ||
        standings->members.size() != 1 + kRegions + kRegions * kRegionMembers)
      Fail("the top hub's standings do not name every BBS and the league's leaders");
    total.push_back(ms + m.ms);
    slowest.push_back(worst);
    top_ms.push_back(m.ms);
    peak.push_back(std::max(most, m.peak_mib));
  }
  return {brixo::bench::Median(total), brixo::bench::Median(slowest), brixo::bench::Median(top_ms),
          brixo::bench::Median(peak)};
}

}  // namespace

int main(int argc, char** argv) {
  return brixo::bench::Run([&] {
    // Checked inside Run, so a missing argument is reported like any other failure, with status 1.
    if (argc < 2)
      Fail("usage: bench_league PATH-OF-BRIXO-SYSOP");
    const std::string packet = lg::SignPacket(Snapshot(2, ThisMonth()), Key(2));
    // Decimal megabytes, unlike the memory figures, which are in MiB.
    brixo::bench::Figure("league packet of 10000 players", static_cast<double>(packet.size()) / 1e6,
                         3, "MB", "under 1 MB");
    // Both sizes are measured before either is reported, as the two peaks are meant to be read
    // side by side.
    const Measured small = HubToss(argv[1], 20);
    const Measured big = HubToss(argv[1], 200);
    brixo::bench::Figure("hub toss of 200 members x 10000 players", big.ms / 1000.0, 2, "s",
                         "under 2 s");
    brixo::bench::Figure("hub toss of 200 members, peak memory", big.peak_mib, 1, "MiB",
                         "the same as for 20 members");
    brixo::bench::Figure("hub toss of 20 members x 10000 players", small.ms / 1000.0, 2, "s",
                         "none set");
    brixo::bench::Figure("hub toss of 20 members, peak memory", small.peak_mib, 1, "MiB",
                         "bounded by one packet");
    const Tiered tiered = RegionalToss(argv[1]);
    brixo::bench::Figure("toss of 1000 BBSes x 1000 players through 10 regional hubs",
                         tiered.ms / 1000.0, 2, "s", "at most 5 s");
    brixo::bench::Figure("  the slowest regional hub's toss of 100 members",
                         tiered.slowest_region_ms / 1000.0, 2, "s", "none set");
    brixo::bench::Figure("  the top hub's toss of 10 regions", tiered.top_ms / 1000.0, 2, "s",
                         "none set");
    brixo::bench::Figure("toss through regional hubs, peak memory of any toss", tiered.peak_mib, 1,
                         "MiB", "bounded by one packet, as for 20 members");
  });
}

// The player file as records, and a fresh working directory per test: for
// the tests of the player layer and of the maintenance program.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/status.h"
#include "players/core/record.h"
#include "support/scratch_dir.h"

namespace brixo::test {

namespace fs = std::filesystem;

// Runs the test in a new empty directory and goes back afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.emplace("players"); }
  void TearDown() override { scratch_.reset(); }

 private:
  std::optional<ScratchDir> scratch_;
};

// Makes every write beyond `bytes` of any file fail (EFBIG) while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    now.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &now);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

inline std::string Bytes(const PlayerRecord& record) {
  const auto encoded = EncodeRecord(record);
  return {encoded.begin(), encoded.end()};
}

inline PlayerRecord Player(std::string name, std::string money, int16_t plays = 1,
                           std::string best = "1000", uint16_t last_date = PackDate(6, 14, 2026)) {
  PlayerRecord r;
  r.Name = std::move(name);
  r.AnsiFlag = 1;
  r.Plays = plays;
  r.Money = std::move(money);
  r.Best = std::move(best);
  r.LastDate = last_date;
  return r;
}

inline void WritePlayers(const std::vector<PlayerRecord>& records, const std::string& tail = {}) {
  std::string bytes;
  for (const auto& r : records)
    bytes += Bytes(r);
  WriteFile("buser.dat", bytes + tail);
}

inline std::vector<PlayerRecord> ReadPlayers() {
  const std::string bytes = ReadFile("buser.dat");
  std::vector<PlayerRecord> out;
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    out.push_back(DecodeRecord(std::string_view(bytes).substr(at, kRecordSize)));
  }
  return out;
}

}  // namespace brixo::test

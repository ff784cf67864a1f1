// Player-layer test helpers: a fresh working directory per test and the
// player file as records.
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
#include "players/player_record.h"

namespace brixo::test {

namespace fs = std::filesystem;

// Runs the test in a new empty directory and goes back afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the step that can fail, because TearDown runs even after a fatal failure here
    // and returns to this path.
    old_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "brixo-players-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
    // buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the directory before removing it. The error_code overload does not throw, so a failed
    // removal does not fail the test.
    fs::current_path(old_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

 private:
  fs::path old_;
  fs::path dir_;
};

// Makes every write beyond `bytes` of any file fail (EFBIG) while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    // Lowers the soft limit alone. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    now.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &now);
    // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG instead.
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
  }
  // A copy would restore the limit and the handler a second time.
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

// A file that cannot be opened reads as an empty string.
inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string Bytes(const PlayerRecord& record) {
  const auto encoded = EncodeRecord(record);
  return {encoded.begin(), encoded.end()};
}

inline PlayerRecord Player(std::string name,
                           std::string money,
                           int16_t plays = 1,
                           std::string best = "1000",
                           uint16_t last_date = PackDate(6, 14, 2026)) {
  PlayerRecord r;
  r.Name = std::move(name);
  r.AnsiFlag = 1;
  r.Plays = plays;
  r.Money = std::move(money);
  r.Best = std::move(best);
  r.LastDate = last_date;
  return r;
}

// `tail` follows the last whole record, which lets a test leave a torn one at the end of the file.
inline void WritePlayers(const std::vector<PlayerRecord>& records, const std::string& tail = {}) {
  std::string bytes;
  for (const auto& r : records)
    bytes += Bytes(r);
  WriteBytes("buser.dat", bytes + tail);
}

inline std::vector<PlayerRecord> ReadPlayers() {
  const std::string bytes = ReadBytes("buser.dat");
  std::vector<PlayerRecord> out;
  // Stops at the last whole record: three records of 96 bytes and a tail of 7 make 295 bytes and
  // give three players.
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    out.push_back(DecodeRecord(std::string_view(bytes).substr(at, kRecordSize)));
  }
  return out;
}

}  // namespace brixo::test

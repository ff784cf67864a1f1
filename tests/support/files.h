// Files and the working directory for the tests, the fuzzers and the
// benchmarks: what they lay out for the programs and read back afterwards,
// by path, never through the file layer they test.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brixo::test {

// Makes `path` hold `bytes` and nothing else; throws when it cannot. Gives
// the path back, so a call can name the file it made.
inline std::string WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

// Runs in `dir` for its lifetime, then in the working directory it left.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  ~InDirectory() { std::filesystem::current_path(back_); }

 private:
  std::filesystem::path back_;
};

// Every byte of `path`; empty when there is no such file.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace brixo::test

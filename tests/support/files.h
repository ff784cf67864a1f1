// Whole files by path for the tests, the fuzzers and the benchmarks: what they
// lay out for the programs and read back afterwards, so never through the
// file layer they test.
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

// Every byte of `path`; empty when there is no such file.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace brixo::test

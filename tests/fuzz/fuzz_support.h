// Shared pieces of the fuzz targets: a private scratch directory and a
// failure that libFuzzer reports with the input that caused it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/files.h"

namespace brixo::fuzz {

// Stops the run: libFuzzer keeps the input as a crash artifact.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void Check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok)
    Fail(what, detail);
}

// A directory of this process under TMPDIR, removed at exit. Never
// destroyed, so the exit handler can still use it.
inline const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path* const dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "brixo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      Fail("cannot make a scratch directory", pattern);
    auto* made = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return made;
  }();
  return *dir;
}

// The program's work runs in another working directory and comes back, so
// the paths libFuzzer was given stay valid.
using test::InDirectory;
using test::ReadFile;
using test::WriteFile;

}  // namespace brixo::fuzz

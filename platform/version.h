// The release of both programs; the build sets it from the project's version.
#pragma once

#include <string_view>

namespace brixo {

inline constexpr std::string_view kVersion = BRIXO_VERSION;

}  // namespace brixo

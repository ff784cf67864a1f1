// The PC character set as UTF-8, for showing console cells on a modern terminal.
#pragma once

#include <cstdint>
#include <string_view>

namespace brixo {

// The glyph of a CP437 byte as UTF-8; never a control character.
std::string_view Cp437ToUtf8(uint8_t ch);

}  // namespace brixo

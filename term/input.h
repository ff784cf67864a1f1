// Prompted input with time-outs and the carrier watch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/context.h"

namespace brixo {

inline constexpr char kEnter = 13;
inline constexpr char kBackspace = 8;
inline constexpr char kDelete = 127;

// Shows the prompt, waits for one key of `keys` (Enter is character 13);
// returns the abort code: 0 answered (keys becomes the key alone),
// 1 inactivity, 2 carrier lost. Never spins: sleeps between passes.
int16_t GetInput(Context& ctx, int16_t fg, int16_t bg, std::string_view prompt, std::string& keys,
                 int16_t timeout_seconds, int16_t erase_prompt);
// Seconds since `start`, a second of the steady clock (Platform::SteadySecond).
int16_t ElapsedSeconds(Context& ctx, int32_t start);
// One pass's key: the caller's (255 when none, not read in local mode; DEL
// taken as Backspace), replaced by a local key when one waits. Shared by
// every waiting loop.
int PollKey(Context& ctx);

}  // namespace brixo

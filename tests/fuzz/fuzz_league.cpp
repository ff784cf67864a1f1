// League packets as a hostile BBS or mailer could hand them over. Input: the
// packet's bytes. Whatever they hold, opening them must not crash; a body
// the parser takes must come back the same from its own encoding, and a
// packet signed must open again to the same fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "league/packet.h"

namespace {

using brixo::fuzz::Check;
namespace lg = brixo::league;

constexpr std::string_view kKey = "a key of the fuzz run's own";

bool Same(const lg::Packet& a, const lg::Packet& b) {
  if (a.kind != b.kind || a.league != b.league || a.from != b.from || a.to != b.to ||
      a.sequence != b.sequence || a.month != b.month || a.members.size() != b.members.size() ||
      a.players.size() != b.players.size())
    return false;
  for (size_t i = 0; i < a.members.size(); ++i) {
    const lg::Member &x = a.members[i], &y = b.members[i];
    if (x.bbs != y.bbs || x.month != y.month || x.sequence != y.sequence || x.taken != y.taken ||
        x.name != y.name)
      return false;
  }
  for (size_t i = 0; i < a.players.size(); ++i) {
    const lg::Player &x = a.players[i], &y = b.players[i];
    if (x.bbs != y.bbs || x.name != y.name || x.money != y.money || x.best != y.best ||
        x.plays != y.plays)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)lg::OpenPacket(bytes, kKey);
  const auto split = lg::SplitMac(bytes);
  const auto parsed = lg::ParseBody(split ? split->body : bytes);
  if (!parsed) {
    Check(!parsed.error().empty(), "a refusal without a reason");
    return 0;
  }
  const auto again = lg::ParseBody(lg::EncodeBody(*parsed));
  Check(again && Same(*parsed, *again), "the encoding of a parsed body parses otherwise",
        again ? "" : again.error());
  const auto opened = lg::OpenPacket(lg::SignPacket(*parsed, kKey), kKey);
  Check(opened && Same(*parsed, *opened), "a signed packet does not open as it was",
        opened ? "" : opened.error());
  return 0;
}

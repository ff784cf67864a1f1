// Player records from any bytes: a record decodes to fields that encode back
// to the same 96 bytes; any texts encode to fields that decode cut and
// trimmed; the whole input as a player file survives the monthly reset with
// only Plays and Money changed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/fake.h"
#include "players/admission.h"
#include "players/core/record.h"

namespace {

using brixo::PlayerRecord;
using brixo::fuzz::Check;

// The text cut to width, trailing blanks removed: what a field reads back as.
std::string Stored(std::string_view text, size_t width) {
  text = text.substr(0, width);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return std::string(text);
}

bool Same(const PlayerRecord& a, const PlayerRecord& b) {
  return a.Name == b.Name && a.AnsiFlag == b.AnsiFlag && a.Plays == b.Plays && a.Money == b.Money &&
         a.Best == b.Best && a.LastDate == b.LastDate;
}

void RoundTrip(std::string_view bytes) {
  const PlayerRecord r = brixo::DecodeRecord(bytes);
  Check(r.Name == Stored(bytes.substr(0, 40), 40), "decoded name");
  Check(r.Money == Stored(bytes.substr(44, 25), 25), "decoded money");
  Check(r.Best == Stored(bytes.substr(69, 25), 25), "decoded best");
  const auto encoded = brixo::EncodeRecord(r);
  Check(std::string_view(encoded.data(), encoded.size()) == bytes.substr(0, brixo::kRecordSize),
        "encode of a decoded record");
  Check(Same(brixo::DecodeRecord(std::string_view(encoded.data(), encoded.size())), r),
        "decode of an encoded record");
}

void FromTexts(std::string_view input) {
  PlayerRecord r;
  r.Name = std::string(input);
  r.Money = std::string(input.rbegin(), input.rend());
  r.Best = std::string(input.substr(input.size() / 2));
  if (input.size() >= 6) {
    r.AnsiFlag = static_cast<int16_t>(static_cast<uint8_t>(input[0]) << 8 | uint8_t(input[1]));
    r.Plays = static_cast<int16_t>(static_cast<uint8_t>(input[2]) << 8 | uint8_t(input[3]));
    r.LastDate = static_cast<uint16_t>(static_cast<uint8_t>(input[4]) << 8 | uint8_t(input[5]));
  }
  const auto encoded = brixo::EncodeRecord(r);
  const PlayerRecord back = brixo::DecodeRecord(std::string_view(encoded.data(), encoded.size()));
  PlayerRecord want = r;
  want.Name = Stored(r.Name, brixo::kNameWidth);
  want.Money = Stored(r.Money, brixo::kMoneyWidth);
  want.Best = Stored(r.Best, brixo::kMoneyWidth);
  Check(Same(back, want), "texts cut and trimmed, numbers kept");
}

// The reset works on the player file of the working directory.
void Reset(std::string_view file) {
  const brixo::fuzz::InDirectory in(brixo::fuzz::ScratchDir());
  brixo::fuzz::WriteFile("BUSER.DAT", file);
  brixo::FakeClock clock;
  brixo::Context ctx;
  ctx.io.clock = &clock;
  Check(brixo::MonthlyReset(ctx), "reset of a readable file");
  const std::string after = brixo::fuzz::ReadFile("BUSER.DAT");
  const size_t whole = file.size() / brixo::kRecordSize * brixo::kRecordSize;
  Check(after.size() == whole, "reset keeps the whole records only");
  for (size_t at = 0; at < whole; at += brixo::kRecordSize) {
    const PlayerRecord old = brixo::DecodeRecord(file.substr(at, brixo::kRecordSize));
    const PlayerRecord now =
        brixo::DecodeRecord(std::string_view(after).substr(at, brixo::kRecordSize));
    PlayerRecord want = old;
    want.Plays = 0;
    want.Money = "0";
    Check(Same(now, want), "reset record");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size >= brixo::kRecordSize)
    RoundTrip(input);
  FromTexts(input);
  Reset(input);
  return 0;
}

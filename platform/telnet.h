// Telnet on a connection the BBS hands over. Some BBS packages pass the raw
// socket they already negotiated on, others a clean pass-through, so the line
// never opens a negotiation: it only answers, and takes commands out of the
// key stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line.h"

namespace brixo {

namespace telnet {
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

// Bytes from the peer in, keys and the answers owed to the peer out. Keeps its
// place between calls, so a command split across reads is handled.
class TelnetFilter {
 public:
  // Appends the keys the bytes give to keys and any answer to replies.
  void Feed(std::string_view bytes, std::string& keys, std::string& replies);
  void Feed(uint8_t byte, std::string& keys, std::string& replies);

  // Appends what goes on the wire for one outgoing byte.
  static void Escape(uint8_t byte, std::string& out);

  // A subnegotiation longer than this is taken as garbage: what follows is
  // read as data again, so a missing IAC SE cannot swallow the visit.
  static constexpr size_t kMaxSubnegotiation = 512;

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };

  void Command(uint8_t byte, std::string& keys);
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  bool after_cr_ = false;
  size_t sub_length_ = 0;
  // Options in force on this side and on the peer's; all start off.
  std::array<bool, 256> ours_{};
  std::array<bool, 256> theirs_{};
};

// A line that speaks telnet over another line (the inherited socket).
class TelnetLine : public Line {
 public:
  explicit TelnetLine(std::unique_ptr<Line> inner);

  bool Open() override;
  void Close() override;
  uint16_t SetParameters(uint8_t params, int32_t real_rate) override;
  void SetFlowControl(int mask) override;
  uint16_t Status() override;
  bool SendChar(uint8_t ch) override;
  int Peek() override;
  int Receive() override;
  void Pump() override;
  void Polled(int in_revents, int out_revents) override;
  int InputFd() const override;
  int OutputFd() const override;
  bool OutputPending() const override;

  static constexpr size_t kKeysSize = 4096;
  // Answers and the second half of a doubled 255 waiting for room; input is
  // not read while this much waits, so a flood of requests stays bounded.
  static constexpr size_t kPendingLimit = 1024;

 private:
  size_t KeysPending() const { return keys_.size() - keys_head_; }
  void Decode();
  void Flush();

  std::unique_ptr<Line> inner_;
  TelnetFilter filter_;
  std::string keys_;
  size_t keys_head_ = 0;
  std::string pending_;
};

}  // namespace brixo

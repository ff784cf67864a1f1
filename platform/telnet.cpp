/*
 * Takes telnet commands out of a byte stream and wraps an inner line so its callers see only the
 * decoded keys. Inner bytes go through the filter, which appends keys to keys_ and negotiation
 * answers to pending_. Both pending_ and SendChar write to the same inner line, so pending_ is
 * flushed before new output. Reads, status checks and the polling hooks all drive the decoding,
 * with no thread of its own.
 */
#include "platform/telnet.h"

#include <utility>

namespace brixo {

using namespace telnet;

namespace {

bool Agreed(uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}

void Reply(std::string& replies, uint8_t verb, uint8_t option) {
  replies.push_back(static_cast<char>(kIac));
  replies.push_back(static_cast<char>(verb));
  replies.push_back(static_cast<char>(option));
}

}  // namespace

void TelnetFilter::Feed(std::string_view bytes, std::string& keys, std::string& replies) {
  for (char c : bytes)
    Feed(static_cast<uint8_t>(c), keys, replies);
}

void TelnetFilter::Feed(uint8_t byte, std::string& keys, std::string& replies) {
  switch (state_) {
    case State::kData:
      if (byte == kIac) {
        state_ = State::kCommand;
        return;
      }
      // A client ends a line with CR NUL or CR LF; the door wants one CR.
      if (after_cr_ && (byte == 0 || byte == '\n')) {
        after_cr_ = false;
        return;
      }
      // CR LF LF gives CR, LF: the flag covers one byte only. A command between CR and LF leaves
      // it set, so that LF is still dropped.
      after_cr_ = byte == '\r';
      keys.push_back(static_cast<char>(byte));
      return;
    case State::kCommand:
      Command(byte, keys);
      return;
    case State::kOption:
      state_ = State::kData;
      Negotiate(verb_, byte, replies);
      return;
    case State::kSub:
      if (byte == kIac) {
        // The limit ends a subnegotiation that never closes, which would otherwise swallow all
        // later input; what follows is read as data.
        state_ = State::kSubCommand;
      } else if (++sub_length_ > kMaxSubnegotiation) {
        state_ = State::kData;
      }
      return;
    case State::kSubCommand:
      if (byte == kSe) {
        state_ = State::kData;
      } else if (byte == kIac) {
        // An escaped 0xFF counts as one byte of the subnegotiation.
        state_ = ++sub_length_ > kMaxSubnegotiation ? State::kData : State::kSub;
      } else {
        // IAC and a command inside: the peer never closed it; take the command.
        Command(byte, keys);
      }
      return;
  }
}

void TelnetFilter::Command(uint8_t byte, std::string& keys) {
  switch (byte) {
    case kIac:
      // A literal 0xFF now stands after any CR, so a following LF is a key of its own.
      after_cr_ = false;
      keys.push_back(static_cast<char>(kIac));
      state_ = State::kData;
      return;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = byte;
      state_ = State::kOption;
      return;
    case kSb:
      sub_length_ = 0;
      state_ = State::kSub;
      return;
    default:
      // NOP, GA, AYT and the like carry nothing for the door.
      state_ = State::kData;
      return;
  }
}

// Answers so that no exchange loops: a request for the state already in force
// is not answered again, a refusal is only acknowledged when it changes
// something, and an option the door does not know is always refused.
void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  bool& ours = ours_[option];
  bool& theirs = theirs_[option];
  switch (verb) {
    case kDo:
      if (!Agreed(option)) {
        Reply(replies, kWont, option);
      } else if (!ours) {
        // A first DO for echo gets WILL; a repeated DO finds the flag set and gets nothing.
        ours = true;
        Reply(replies, kWill, option);
      }
      break;
    case kWill:
      if (!Agreed(option)) {
        Reply(replies, kDont, option);
      } else if (!theirs) {
        theirs = true;
        Reply(replies, kDo, option);
      }
      break;
    case kDont:
      if (ours) {
        ours = false;
        Reply(replies, kWont, option);
      }
      break;
    case kWont:
      if (theirs) {
        theirs = false;
        Reply(replies, kDont, option);
      }
      break;
    default:
      break;
  }
}

void TelnetFilter::Escape(uint8_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte));
  if (byte == kIac)
    out.push_back(static_cast<char>(kIac));
}

TelnetLine::TelnetLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

bool TelnetLine::Open() {
  keys_.clear();
  keys_head_ = 0;
  pending_.clear();
  // Drops a half-read command and the options agreed on an earlier connection.
  filter_ = TelnetFilter{};
  return inner_->Open();
}

void TelnetLine::Close() {
  // Last try while the inner line is still open; what it refuses is dropped.
  Flush();
  inner_->Close();
  pending_.clear();
}

uint16_t TelnetLine::SetParameters(uint8_t params, int32_t real_rate) {
  inner_->SetParameters(params, real_rate);
  // Not the inner result, whose input bit may stand for command bytes alone.
  return Status();
}

void TelnetLine::SetFlowControl(int mask) {
  inner_->SetFlowControl(mask);
}

uint16_t TelnetLine::Status() {
  auto status = static_cast<uint16_t>(inner_->Status() & ~kStatusInputReady);
  Decode();
  // Bytes that held only commands are no input.
  if (KeysPending() > 0)
    status |= kStatusInputReady;
  if (!pending_.empty())
    status &= static_cast<uint16_t>(~(kStatusHoldingEmpty | kStatusShiftEmpty));
  return status;
}

bool TelnetLine::SendChar(uint8_t ch) {
  Flush();
  // A byte sent now could land inside a half-sent reply or between the two halves of a 0xFF.
  if (!pending_.empty())
    return false;
  if (!inner_->SendChar(ch))
    return false;
  // The doubled half waits if there is no room: it must follow, never be lost.
  if (ch == kIac && !inner_->SendChar(ch))
    pending_.push_back(static_cast<char>(ch));
  return true;
}

int TelnetLine::Peek() {
  if (KeysPending() == 0)
    Decode();
  if (KeysPending() == 0)
    return -1;
  // The cast keeps a 0xFF key at 255, apart from the -1 for no key.
  return static_cast<uint8_t>(keys_[keys_head_]);
}

int TelnetLine::Receive() {
  const int ch = Peek();
  if (ch >= 0 && ++keys_head_ == keys_.size()) {
    keys_.clear();
    keys_head_ = 0;
  }
  return ch;
}

void TelnetLine::Pump() {
  // Queued replies go first, so the inner pump can send them in this same pass.
  Flush();
  inner_->Pump();
  Decode();
}

void TelnetLine::Polled(int in_revents, int out_revents) {
  Flush();
  inner_->Polled(in_revents, out_revents);
  Decode();
}

int TelnetLine::InputFd() const {
  // With either buffer full Decode reads nothing, and polling for input would wake at once each
  // time; -1 keeps Platform::Sleep from asking.
  return KeysPending() >= kKeysSize || pending_.size() >= kPendingLimit ? -1 : inner_->InputFd();
}

int TelnetLine::OutputFd() const {
  return inner_->OutputFd();
}

bool TelnetLine::OutputPending() const {
  return !pending_.empty() || inner_->OutputPending();
}

void TelnetLine::Decode() {
  // Read keys are cut off in large blocks, not by shifting the string at every key.
  if (keys_head_ > 0 && keys_head_ >= kKeysSize / 2) {
    keys_.erase(0, keys_head_);
    keys_head_ = 0;
  }
  // Unread bytes stay in the inner line. One byte adds at most a three-byte reply, so pending_ can
  // pass its limit by two here.
  while (KeysPending() < kKeysSize && pending_.size() < kPendingLimit) {
    const int c = inner_->Receive();
    if (c < 0)
      break;
    filter_.Feed(static_cast<uint8_t>(c), keys_, pending_);
  }
  Flush();
}

void TelnetLine::Flush() {
  size_t sent = 0;
  // Goes straight to the inner line, since pending_ already holds wire bytes and doubling a
  // reply's IAC would spoil it. If two of three bytes are taken, the third stays first in the
  // queue.
  while (sent < pending_.size() && inner_->SendChar(static_cast<uint8_t>(pending_[sent])))
    ++sent;
  pending_.erase(0, sent);
}

}  // namespace brixo

/*
 * Turns a packet into signed bytes and back. Signing appends a MAC line to the encoded body;
 * opening splits that line off, recomputes the MAC over the bytes before it and parses the body
 * only when the two agree. Both directions use the same Mac helper, so sender and receiver must
 * hold identical key bytes. ReadKeyFile yields such a key with line ends and spaces trimmed from
 * its tail.
 */
#include "league/packet.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "dosfile/sidefile.h"
#include "platform/posix/ascii.h"
#include "platform/posix/fd.h"
#include "platform/posix/io.h"

namespace brixo::league {
namespace {

constexpr size_t kMacBytes = 32;
constexpr size_t kMinKey = 16;
constexpr size_t kMaxKey = 4096;

std::array<unsigned char, kMacBytes> Mac(std::string_view body, std::string_view key) {
  std::array<unsigned char, kMacBytes> mac{};
  unsigned int length = 0;
  ::HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), mac.data(), &length);
  return mac;
}

}  // namespace

std::string SignPacket(const Packet& packet, std::string_view key) {
  return SignBody(EncodeBody(packet), key);
}

std::string SignBody(std::string bytes, std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : Mac(bytes, key)) {
    // High half first, the order OpenPacket reads back: byte 0x3f becomes "3f".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return bytes + std::string(kMacTag) + hex + "\n";
}

Expected<Packet, std::string> OpenPacket(std::string_view bytes, std::string_view key) {
  // Checked before anything else, so that an oversized input costs no hashing.
  if (bytes.size() > kMaxPacketBytes)
    return Unexpected("oversized (" + std::to_string(bytes.size()) + " bytes, at most " +
                      std::to_string(kMaxPacketBytes) + ")");
  const auto split = SplitMac(bytes);
  if (!split || split->mac_hex.size() != 2 * kMacBytes)
    return Unexpected(std::string("no MAC line at its end (truncated?)"));
  std::array<unsigned char, kMacBytes> given{};
  for (size_t i = 0; i < kMacBytes; ++i) {
    // Digits 2i and 2i+1 make byte i: "a7" gives 10 * 16 + 7 = 167. Comparing bytes rather than
    // text lets either case of hex digit match.
    const int high = HexDigitValue(split->mac_hex[2 * i]);
    const int low = HexDigitValue(split->mac_hex[2 * i + 1]);
    if (high < 0 || low < 0)
      return Unexpected(std::string("the MAC line is not 64 hex digits"));
    given[i] = static_cast<unsigned char>(high * 16 + low);
  }
  const auto expected = Mac(split->body, key);
  if (CRYPTO_memcmp(given.data(), expected.data(), kMacBytes) != 0)
    return Unexpected(std::string("wrong MAC (tampered, or not signed with this BBS's key)"));
  return ParseBody(split->body);
}

Expected<std::string, std::string> ReadKeyFile(const std::string& path) {
  // Never through a link: a planted one would have the file another's.
  const posix::Fd fd(OpenEntry(path, O_RDONLY | O_NONBLOCK));
  if (!fd.ok())
    return Unexpected(path + ": " + std::strerror(errno));
  posix::FileBytes file = posix::ReadRegularFile(fd.get(), kMaxKey, [](const struct stat& st) {
    // Only the bits for others count: mode 0640 passes, 0644 is refused.
    return (st.st_mode & (S_IROTH | S_IWOTH)) == 0;
  });
  switch (file.error) {
    case posix::ReadError::kNone:
      break;
    case posix::ReadError::kStat:
    case posix::ReadError::kRead:
      return Unexpected(path + ": " + std::strerror(file.err));
    case posix::ReadError::kNotRegular:
      return Unexpected(path + ": not a regular file");
    case posix::ReadError::kRefused:
      return Unexpected(path + ": others may read or write it (chmod o-rwx " + path + ")");
    case posix::ReadError::kTooLarge:
      return Unexpected(path + ": a key must hold 16 to 4096 bytes");
  }
  std::string key = std::move(file.bytes);
  // A line end an editor added is no part of the secret.
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' '))
    key.pop_back();
  // The lower limit is applied after trimming, so 16 characters and a newline pass while 15 and a
  // newline do not.
  if (key.size() < kMinKey) {
    // Even a key that is too short may be part of a real secret, so its bytes are wiped before the
    // string gives up its memory.
    OPENSSL_cleanse(key.data(), key.size());
    return Unexpected(path + ": a key must hold 16 to 4096 bytes");
  }
  return key;
}

}  // namespace brixo::league

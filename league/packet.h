// Packets as they travel: the body of league/format.h and its MAC,
// HMAC-SHA-256 under the key the sender shares with the hub. Linked by
// brixo-sysop only (OpenSSL's libcrypto); the door never checks a MAC.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "league/format.h"
#include "platform/posix/expected.h"

namespace brixo::league {

// The packet's bytes: its body and the MAC line.
std::string SignPacket(const Packet& packet, std::string_view key);
// Any body with its MAC line (a body written by another program, a later
// version's).
std::string SignBody(std::string body, std::string_view key);

// The packet in `bytes` when its MAC is right under `key` (compared in
// constant time, before any field is read) and its body is well formed;
// otherwise the reason.
Expected<Packet, std::string> OpenPacket(std::string_view bytes, std::string_view key);

// A key file's secret: refused (with the reason) when others than the owner
// and the group may read or write it, when it is not a regular file, or
// when it holds fewer than 16 bytes. The text never holds the key.
Expected<std::string, std::string> ReadKeyFile(const std::string& path);

}  // namespace brixo::league

/*
 * Formats, parses and keys fixed-length notices. formatNotice writes an eight-digit id, " 1 " and
 * a kind character: id 42 with '+' gives "00000042 1 +". parseNotice reads those 12 bytes back and
 * accepts only ids of 1 or more and the kinds '+', '0' and '1'.
 */
#include "varlume/notice.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/random_bytes.h"

std::string formatNotice(int id, VLNoticeKind kind) {
  // An id of zero, a negative id, or one above kMaxNoticeId gives an empty string.
  if (id < 1 || id > kMaxNoticeId) return std::string();
  char text[kNoticeLength + 1];
  std::snprintf(text, sizeof text, "%08d 1 %c", id, static_cast<char>(kind));
  return std::string(text, kNoticeLength);
}

std::string makeNoticeKey() {
  static const char kDigits[] = "0123456789abcdef";
  // One read of the system's source for the whole key (a key is made for
  // every browser connection); the library's device only if that fails.
  std::uint8_t bytes[kNoticeKeyLength / 2];
  // A failed system read falls back to std::random_device, one call per byte.
  if (!platform::randomBytes(bytes, sizeof bytes)) {
    std::random_device source;
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(source());
  }
  std::string key;
  for (std::uint8_t byte : bytes) {
    // Each byte becomes two lowercase hex digits, so the key is twice as long as the byte array.
    key += kDigits[byte >> 4];
    key += kDigits[byte & 15];
  }
  return key;
}

bool parseNotice(const char* bytes, VLNotice& notice) {
  int id = 0;
  for (int i = 0; i < 8; ++i) {
    // Eight digits give at most 99999999, which fits in an int.
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    id = id * 10 + (bytes[i] - '0');
  }
  if (id < 1 || bytes[8] != ' ' || bytes[9] != '1' || bytes[10] != ' ') return false;
  char kind = bytes[11];
  if (kind != '+' && kind != '0' && kind != '1') return false;
  notice.id = id;
  notice.kind = static_cast<VLNoticeKind>(kind);
  return true;
}

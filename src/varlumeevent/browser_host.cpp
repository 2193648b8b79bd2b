#include "varlumeevent/browser_host.h"

#include <cstdint>
#include <vector>

#include "foundation/strings.h"
#include "varlumeevent/percent_decoding.h"

namespace {

// Bytes no host name may hold once decoded.
bool forbiddenInName(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  for (const char forbidden : std::string("#%/:<>?@[\\]^|")) {
    if (c == static_cast<unsigned char>(forbidden)) return true;
  }
  return false;
}

std::vector<std::string> labelsOf(const std::string& name) {
  std::vector<std::string> labels(1);
  for (const char c : name) {
    if (c == '.') {
      labels.emplace_back();
    } else {
      labels.back() += c;
    }
  }
  return labels;
}

// One part of an IPv4 spelling: "0x" or "0X" and hex digits (none is 0), a
// leading "0" and octal digits, or decimal digits. False for anything else
// or a value beyond 32 bits.
bool ipv4Part(const std::string& part, std::uint64_t& value) {
  if (part.empty()) return false;
  std::size_t at = 0;
  unsigned base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    at = 2;
    base = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    at = 1;
    base = 8;
  }
  value = 0;
  for (; at < part.size(); ++at) {
    const int digit = hexDigitValue(part[at]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
    value = value * base + static_cast<unsigned>(digit);
    if (value > 0xffffffffULL) return false;
  }
  return true;
}

// Whether the last label (a last empty one left out) reads as a number, so
// that browsers take the whole name as an IPv4 address.
bool endsInNumber(std::vector<std::string> labels) {
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  const std::string& last = labels.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos) return true;
  std::uint64_t ignored = 0;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && ipv4Part(last, ignored);
}

// The four decimals of an IPv4 name, or false where browsers refuse it.
bool ipv4Address(std::vector<std::string> parts, std::string& host) {
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (const std::string& part : parts) {
    std::uint64_t value = 0;
    if (!ipv4Part(part, value)) return false;
    numbers.push_back(value);
  }
  std::uint64_t address = 0;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
    address |= numbers[i] << (8 * (3 - i));
  }
  const std::uint64_t last = numbers.back();
  if (last >= (1ULL << (8 * (5 - numbers.size())))) return false;
  address |= last;
  host.clear();
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!host.empty()) host += '.';
    host += std::to_string((address >> shift) & 0xff);
  }
  return true;
}

}  // namespace

bool readBrowserHost(const std::string& text, std::string& host) {
  if (text.empty() || text[0] == '[') return false;
  const std::string name = toLower(percentDecoded(text));
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || forbiddenInName(byte)) return false;
  }
  const std::vector<std::string> labels = labelsOf(name);
  if (endsInNumber(labels)) return ipv4Address(labels, host);
  if (name.back() == '.') return false;
  host = name;
  return true;
}

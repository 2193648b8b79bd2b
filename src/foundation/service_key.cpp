/*
 * Makes, formats and checks the key line. newServiceKey gives the value and serviceKeyLine wraps
 * it in a header. serviceKeyDecision takes the key lines a head held, trims each value through
 * serviceKeyValue and compares it with the expected key through sameKey.
 */
#include "foundation/service_key.h"

#include <cstddef>
#include <cstdint>

#include "foundation/strings.h"
#include "foundation/varlume_folder.h"
#include "platform/folders.h"
#include "platform/random_bytes.h"

namespace {

constexpr std::size_t kKeyBytes = 32;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Equal texts, looked at to the end of `expected` whatever differs first.
bool sameKey(const std::string& expected, const std::string& given) {
  // Seeding with the size difference fails a `given` of another length even on a shared prefix;
  // expected "ab", given "a" starts at 2 ^ 1 = 3.
  std::size_t difference = expected.size() ^ given.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(expected[i]) ^ other;
  }
  return difference == 0;
}

}  // namespace

std::string serviceKeyFileIn(const std::string& localAppData) {
  return varlumeFolderIn(localAppData) + kServiceKeyFileName;
}

std::string serviceKeyFile() {
  return serviceKeyFileIn(platform::shellFolder(platform::ShellFolder::LocalAppData));
}

bool isServiceKeyLine(const std::string& line) {
  const std::string name = toUpper(kServiceKeyHeader);
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  // `at` never passes line.size(), so the subtraction cannot wrap.
  if (line.size() - at < name.size() || toUpper(line.substr(at, name.size())) != name) return false;
  at += name.size();
  while (at < line.size() && isBlank(line[at])) ++at;
  // A name followed by another byte before the colon fails here, so "X-Varlume-Service-KeyX:" is
  // no key line.
  return at < line.size() && line[at] == ':';
}

std::string serviceKeyValue(const std::string& line) {
  const std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : trim(line.substr(colon + 1), true);
}

std::string serviceKeyLine(const std::string& key) {
  return std::string(kServiceKeyHeader) + ": " + key + "\r\n";
}

std::string newServiceKey() {
  unsigned char bytes[kKeyBytes];
  // An empty key makes serviceKeyDecision refuse every request.
  if (!platform::randomBytes(bytes, sizeof bytes)) return std::string();
  static const char kDigits[] = "0123456789abcdef";
  std::string key;
  for (const unsigned char byte : bytes) {
    key += kDigits[byte >> 4];
    key += kDigits[byte & 0x0F];
  }
  return key;
}

VLServiceKeyDecision serviceKeyDecision(const std::string& expected,
                                        const std::vector<std::string>& keyLines) {
  if (expected.empty() || keyLines.empty()) return VLServiceKeyDecision::Refuse;
  bool all = true;
  // Comparing before `&& all` keeps every line compared after one fails.
  for (const std::string& line : keyLines) all = sameKey(expected, serviceKeyValue(line)) && all;
  return all ? VLServiceKeyDecision::Admit : VLServiceKeyDecision::Refuse;
}

// The service key as a test that talks to a service directly sends it: made
// into the key file as the proxy makes it, read back from where the
// programs find it, and put into a request head right after its request
// line.
#pragma once
#include <string>

#include "foundation/service_key.h"
#include "foundation/strings.h"
#include "platform/files.h"

namespace testsupport {

// A new key in the key file of the local application-data folder
// `localAppData` (system form; its "Varlume" folder must exist), private
// and written atomically as the proxy writes it. True when written.
inline bool writeServiceKey(const std::string& localAppData) {
  const std::string key = newServiceKey();
  return !key.empty() && platform::writePrivateFileAtomic(serviceKeyFileIn(localAppData), key + "\n");
}

// The key in that key file; empty when there is none.
inline std::string serviceKeyOf(const std::string& localAppData) {
  std::string text;
  if (!platform::readFile(serviceKeyFileIn(localAppData), text, 1024)) return std::string();
  return trim(text, true);
}

// `request` with `keyLine` (a whole line, with its CR LF) after the first
// line end: the request line of the first request in it.
inline std::string withKeyLine(const std::string& request, const std::string& keyLine) {
  const std::size_t end = request.find('\n');
  if (end == std::string::npos) return request;
  return request.substr(0, end + 1) + keyLine + request.substr(end + 1);
}

}  // namespace testsupport

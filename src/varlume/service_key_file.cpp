/*
 * Holds the service key in a function-local static that prepareServiceKey sets once and
 * proxyServiceKey returns. The key either comes fresh from newServiceKey and is written to the key
 * file, or is read from that file.
 */
#include "varlume/service_key_file.h"

#include "foundation/service_key.h"
#include "foundation/strings.h"
#include "platform/files.h"
#include "varlume/startup_log.h"

namespace {

constexpr std::size_t kKeyFileBytes = 1024;

std::string& key() {
  static std::string value;
  return value;
}

}  // namespace

bool prepareServiceKey(bool makeNew) {
  const std::string path = serviceKeyFile();
  std::string value;
  if (makeNew) {
    value = newServiceKey();
    // A key that could not be written is dropped, so the stored key is empty and the warning below
    // is logged.
    if (!value.empty() && !platform::writePrivateFileAtomic(path, value + "\n")) value.clear();
  } else if (platform::readFile(path, value, kKeyFileBytes)) {
    value = trim(value, true);
  } else {
    value.clear();
  }
  key() = value;
  if (value.empty()) {
    writeStartupLog("Warning: the service key [" + path +
                    "] cannot be " + (makeNew ? "written" : "read") +
                    ": the services refuse every request. Start-up goes on.");
  }
  return !value.empty();
}

const std::string& proxyServiceKey() { return key(); }

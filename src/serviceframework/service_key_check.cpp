// The key file as the services see it, and the handler's refusal of a
// request that does not carry its key.
#include "serviceframework/service_key_check.h"

#include <mutex>

#include "foundation/service_key.h"
#include "foundation/strings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "serviceframework/generic_handler.h"
#include "serviceframework/service_settings.h"

namespace {

constexpr std::size_t kKeyFileBytes = 1024;
constexpr char kRefusalText[] = "This service answers only requests that come through this user's Varlume.\r\n";

bool sameFile(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modificationTime == b.modificationTime &&
         a.modificationNanoseconds == b.modificationNanoseconds && a.changeTime == b.changeTime &&
         a.changeNanoseconds == b.changeNanoseconds;
}

// The key file's last look and the key read then, shared by all handlers.
struct KeyFileView {
  std::mutex mutex;
  bool seen = false;
  platform::FileStatus status;
  std::string key;
};

KeyFileView& keyFileView() {
  static KeyFileView view;
  return view;
}

// A key inside the data root could be read through the file service.
bool insideDataRoot(const std::string& path) {
  std::string root = platform::toSystemPath(storageRoot);
  if (root.empty()) return false;
  if (root.back() != '/') root += '/';
  return platform::toSystemPath(path).compare(0, root.size(), root) == 0;
}

}  // namespace

std::string currentServiceKey() {
  static const std::string path = serviceKeyFile();
  KeyFileView& view = keyFileView();
  std::lock_guard<std::mutex> lock(view.mutex);
  platform::FileStatus status;
  if (insideDataRoot(path) || !platform::linkStatusOf(path, status) || !status.isRegular) {
    view.seen = false;
    view.key.clear();
    return std::string();
  }
  if (view.seen && sameFile(view.status, status)) return view.key;
  std::string text;
  view.key = platform::readFile(path, text, kKeyFileBytes) ? trim(text, true) : std::string();
  view.status = status;
  view.seen = true;
  return view.key;
}

bool VLGenericHandler::refusedWithoutServiceKey(const std::vector<std::string>& keyLines) {
  if (serviceKeyDecision(currentServiceKey(), keyLines) == VLServiceKeyDecision::Admit) return false;
  responseHeader(403, "Forbidden", "text/plain");
  sendResponse(kRefusalText);
  return true;
}

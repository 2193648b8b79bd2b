#include "varlumeevent/database_turns.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

namespace {

// The longest single wait: the deadline is read from the platform's clock
// between waits.
constexpr std::int64_t kWaitSliceMilliseconds = 50;

}  // namespace

bool VLDatabaseTurns::enter(const std::string& file, std::int64_t deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  Turn& turn = turns_[file];
  ++turn.waiting;
  for (;;) {
    if (turn.heldElsewhere) break;
    if (!turn.taken) {
      turn.taken = true;
      --turn.waiting;
      return true;
    }
    const std::int64_t left = deadline - platform::monotonicMilliseconds();
    if (left <= 0) break;
    changed_.wait_for(lock, std::chrono::milliseconds(std::min(left, kWaitSliceMilliseconds)));
  }
  --turn.waiting;
  if (!turn.taken && turn.waiting == 0) turns_.erase(file);
  return false;
}

void VLDatabaseTurns::leave(const std::string& file) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = turns_.find(file);
    if (found == turns_.end()) return;
    if (found->second.waiting == 0) {
      turns_.erase(found);
    } else {
      found->second.taken = false;
      found->second.heldElsewhere = false;
    }
  }
  changed_.notify_all();
}

void VLDatabaseTurns::heldElsewhere(const std::string& file) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = turns_.find(file);
    if (found == turns_.end() || found->second.heldElsewhere) return;
    found->second.heldElsewhere = true;
  }
  changed_.notify_all();
}

VLDatabaseTurns& VLDatabaseTurns::shared() {
  static VLDatabaseTurns turns;
  return turns;
}

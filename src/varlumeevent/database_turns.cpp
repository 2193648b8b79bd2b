/*
 * Grants per-file reader and writer turns to threads, using one mutex, one condition variable and
 * a map of turns kept only while a file is in use or waited for. A thread in enter counts itself
 * as waiting. It then checks and waits in short slices until it gets its turn, the deadline passes
 * or heldElsewhere flags the file. leave and heldElsewhere wake all waiters so they check again.
 */
#include "varlumeevent/database_turns.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

namespace {

// The longest single wait: the deadline is read from the platform's clock
// between waits.
constexpr std::int64_t kWaitSliceMilliseconds = 50;

}  // namespace

bool VLDatabaseTurns::enter(const std::string& file, VLTurnKind kind, std::int64_t deadline) {
  const bool writing = kind == VLTurnKind::Writing;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto entry = turns_.try_emplace(file).first;
  Turn& turn = entry->second;
  ++turn.waiting;
  if (writing) ++turn.writersWaiting;
  bool given = false;
  for (;;) {
    if (turn.heldElsewhere) break;
    // A reader also waits while any writer waits, so a stream of readers cannot keep writers out.
    if (writing ? !turn.writer && turn.readers == 0 : !turn.writer && turn.writersWaiting == 0) {
      given = true;
      break;
    }
    const std::int64_t left = deadline - platform::monotonicMilliseconds();
    if (left <= 0) break;
    // With 120 ms left the waits are 50, 50 and 20 ms, with the clock read before each.
    changed_.wait_for(lock, std::chrono::milliseconds(std::min(left, kWaitSliceMilliseconds)));
  }
  --turn.waiting;
  if (writing) --turn.writersWaiting;
  if (given) {
    if (writing) {
      turn.writer = true;
    } else {
      ++turn.readers;
    }
    return true;
  }
  forgetIdle(entry);
  // A writer that gave up may have held readers back.
  if (writing) changed_.notify_all();
  return false;
}

void VLDatabaseTurns::leave(const std::string& file, VLTurnKind kind) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = turns_.find(file);
    if (entry == turns_.end()) return;
    Turn& turn = entry->second;
    if (kind == VLTurnKind::Writing) {
      turn.writer = false;
    } else if (turn.readers > 0) {
      --turn.readers;
    }
    // The flag is dropped only when the last turn at the file leaves.
    if (!turn.writer && turn.readers == 0) turn.heldElsewhere = false;
    forgetIdle(entry);
  }
  changed_.notify_all();
}

void VLDatabaseTurns::heldElsewhere(const std::string& file) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = turns_.find(file);
    if (entry == turns_.end() || entry->second.heldElsewhere) return;
    entry->second.heldElsewhere = true;
  }
  changed_.notify_all();
}

void VLDatabaseTurns::forgetIdle(std::map<std::string, Turn>::iterator entry) {
  const Turn& turn = entry->second;
  if (turn.readers == 0 && !turn.writer && turn.waiting == 0) turns_.erase(entry);
}

VLDatabaseTurns& VLDatabaseTurns::shared() {
  static VLDatabaseTurns turns;
  return turns;
}

#include "platform/memory_pools.h"

#include <malloc.h>

namespace platform {

namespace {

// Two pools: threads seldom wait for each other's allocations, and memory
// freed by a relay that ended is taken again by the next.
constexpr int kPools = 2;

}  // namespace

void limitMemoryPools() { ::mallopt(M_ARENA_MAX, kPools); }

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace platform

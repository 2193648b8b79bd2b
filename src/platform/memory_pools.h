// The allocator's memory in a server whose threads come and go: freed memory
// is kept in few pools, so what one thread freed serves the next thread's
// allocations instead of staying resident in a pool of its own, and the free
// memory of the pools can be given back to the system after large work.
#pragma once

namespace platform {

// Bounds the allocator's pools; called once at program start, before any
// thread is made.
void limitMemoryPools();
// Gives the memory the allocator holds free back to the system.
void returnFreeMemory();

}  // namespace platform

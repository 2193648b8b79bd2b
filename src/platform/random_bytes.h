// Unpredictable bytes from the system's random source, for secrets such as
// the key that tells the services a request came through this user's proxy.
#pragma once
#include <cstddef>

namespace platform {

// Fills `length` bytes; false (nothing to rely on) when the source fails.
bool randomBytes(void* buffer, std::size_t length);

}  // namespace platform

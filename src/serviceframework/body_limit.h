// Whether a request body of the length its head announces is taken, decided
// from the head alone before any of it is spooled: a form body (any body
// that is not multipart) up to the bound of the parameters, and any body only
// when it fits the bytes free where it is spooled. Lengths are 64-bit
// throughout.
#pragma once
#include <cstdint>
#include <string>

// Empty when the body is taken; otherwise the reason it is refused.
// `freeBytes` below 0 means the free space is unknown and does not refuse.
std::string bodyRefusal(std::int64_t length, bool multipart, std::int64_t formBound, std::int64_t freeBytes);

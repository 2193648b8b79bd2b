/*
 * Checks the announced length in order: no body is never refused, a non-multipart body is refused
 * past the form bound, and any body past known free space.
 */
#include "serviceframework/body_limit.h"

std::string bodyRefusal(std::int64_t length, bool multipart, std::int64_t formBound, std::int64_t freeBytes) {
  // A zero or negative length announces no body, so there is nothing to refuse.
  if (length <= 0) return std::string();
  if (!multipart && length > formBound) {
    return "The form body of " + std::to_string(length) + " bytes is more than the " + std::to_string(formBound) +
           " bytes a form may hold.";
  }
  if (freeBytes >= 0 && length > freeBytes) {
    // The free space itself is no page's business.
    return "The request body of " + std::to_string(length) + " bytes does not fit the disk space free for it.";
  }
  return std::string();
}

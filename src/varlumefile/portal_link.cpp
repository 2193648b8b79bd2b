/*
 * Decides whether the portal may link a failed request: the raw and the URL-decoded request each
 * become the page's address, and either one reaching the privileged host refuses the link, so the
 * shown text gains a leading blank.
 */
#include "varlumefile/portal_link.h"

#include "foundation/privileged_host.h"
#include "foundation/strings.h"
#include "foundation/url_escape.h"

namespace {

// The address the page makes of one reading of the request; empty when none.
std::string linkedAddress(const std::string& host, const std::string& request) {
  // The scheme matches in any letter case.
  if (toUpper(request.substr(0, 7)) == "HTTP://") return request;
  if (!request.empty() && request[0] == '/') return "http://" + host + request;
  return std::string();
}

}  // namespace

bool portalMayLink(const std::string& host, const std::string& request) {
  for (const std::string& reading : {request, urlDecode(request)}) {
    if (addressReachesPrivilegedHost(linkedAddress(host, reading))) return false;
  }
  return true;
}

std::string portalRequestText(const std::string& host, const std::string& request) {
  return portalMayLink(host, request) ? request : " " + request;
}

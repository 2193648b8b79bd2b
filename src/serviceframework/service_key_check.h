// The services answer only requests that came through this user's proxy
// (foundation/service_key.h). The key is read from the key file at the
// first request and again whenever a look at the file (no read) shows
// another file or another change; a missing or unreadable key file, a link
// in its place, or one inside the data root gives no key, and then every
// request is refused.
#pragma once
#include <string>

// The key the key file holds now; empty when there is none to trust.
std::string currentServiceKey();

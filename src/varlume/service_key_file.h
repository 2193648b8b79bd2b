// The key the proxy sends to its services (foundation/service_key.h): the
// user's one instance makes a new one at each start, before it starts the
// services, and writes it to the key file (0600, atomically, never through a
// link); a start that does not own the user folder takes the key the
// running instance wrote. Set on the main thread before serving; read-only
// afterwards.
#pragma once
#include <string>

// False when no key could be made or read: a warning line goes to the
// start-up log and the services then refuse every request.
bool prepareServiceKey(bool makeNew);
// The key; empty before prepareServiceKey or after it failed.
const std::string& proxyServiceKey();

// The requests to stop a program: SIGTERM, SIGINT and SIGHUP no longer end
// it at once. The handler only notes the request and writes one byte to a
// self-pipe; the program's main loop watches its read end and ends in order.
#pragma once

#include "platform/sockets.h"

namespace platform {

// Installs the handlers (the first call; later calls return the same
// socket). The socket becomes readable once a stop was requested and stays
// so. kInvalidSocket when the pipe cannot be made: the signals then keep
// their default action.
Socket watchStopSignals();

}  // namespace platform

// Where the service programs write their diagnostics: <program>.log in the
// folder "varlume" of the user's state folder (~/.local/state/varlume by
// default). The services write there; the proxy names the files.
#pragma once
#include <string>

// The folder (system path, no trailing "/"); empty without a state folder.
std::string diagnosticLogFolder();
// The log file of `program` ("varlumeevent"); empty without a state folder.
std::string diagnosticLogPath(const std::string& program);

// The host a browser takes from the host text of a URL of http, https, ws,
// wss or ftp: %XX escapes decoded, ASCII letters lower-cased, an IPv4 number
// in any of its spellings (0x7f.1, 2130706433, 0177.0.0.1) written as four
// decimals. Where this reading cannot be sure of the host a browser would
// reach, it names none: a text a browser refuses, a name with a byte beyond
// ASCII (browsers map such names by tables of their own), an IPv6 address,
// or a name ending in "." (the same host in DNS, another to every table).
#pragma once
#include <string>

// True with the host in `host`; false when no host can be named for sure.
bool readBrowserHost(const std::string& text, std::string& host);

// percentDecoded: a text with every "%" followed by two hex digits made the
// byte they name (a zero byte too); any other "%" stays as it is, and "+"
// stays "+". The decoding browsers apply to the host of a URL.
#pragma once
#include <string>

std::string percentDecoded(const std::string& text);

// Windows-1251, the code page of the texts that cross the module boundary.
#pragma once

#include <optional>
#include <string>

// Nothing when the text has a character that Windows-1251 cannot hold (or is
// not valid UTF-8).
std::optional<std::string> Utf8ToCp1251(const std::string &utf8);
// Every byte has a character: 0x98, which Windows-1251 leaves undefined,
// becomes U+0098, and Utf8ToCp1251 turns that back into 0x98.
std::string Cp1251ToUtf8(const std::string &cp1251);

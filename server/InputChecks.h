// Checks on text that arrives from outside (form fields, host headers, command-line values)
// before it is used to build a path, a URL or a stored record.
#pragma once

#include <string_view>

namespace kivra::server {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values above
// U+10FFFF, no sequence cut off by the end.
bool IsValidUtf8(std::string_view bytes);

// One file name that stays in the folder it is written to: not empty, not "." or "..", no
// separator of either kind, no control character (NUL included), no colon (a drive or a stream
// on Windows), at most 255 bytes of valid UTF-8.
bool IsPlainFileName(std::string_view name);

// A relative folder path with '/' between plain names (each as IsPlainFileName), at most 1024
// bytes in all. Refuses absolute paths, drives, "..", "." and empty components, backslashes.
bool IsSafeRelativeDir(std::string_view dir);

// A serial number usable as a folder name and in a log line: 1 to 64 characters from
// A-Z a-z 0-9 '-' '_' '.', not starting with '.'.
bool IsSafeSerial(std::string_view serial);

// A Host header value: a name or IPv4 address of letters, digits, '-' and '.', or a bracketed
// IPv6 address, optionally followed by ':' and a port of 1 to 5 digits.
bool IsValidHostHeader(std::string_view host);

}  // namespace kivra::server

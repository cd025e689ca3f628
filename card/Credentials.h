// pass.ini on the card: the tool's serial number and password, read when the main dialog opens
// and written again by the update job after a complete run.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

// The credentials file in the card's root.
inline constexpr char kCredentialsFileName[] = "pass.ini";

struct Credentials {
    std::u16string serial;    // at most 9 bytes of the file
    std::u16string password;  // at most 19 UTF-16 code units
};

// The two values from "pass.ini" in the current directory; a value the file does not provide
// (no file, a line without its key) is empty. Never fails.
Credentials ReadCredentialsFile();

// Replaces "pass.ini" in the current directory, whole or not at all, with
// "serial=<serial>\r\npass=<password>\r\n" in UTF-8. A line is at most 99 bytes with its CR LF;
// a longer value is cut at a character boundary to fit. False when the file could not be
// written; an old file then stays as it was.
bool WriteCredentialsFile(std::u16string_view serial, std::u16string_view password);

}  // namespace kivra

// The program's name and version as the title shows them, and the version reported to the server.
#pragma once

namespace kivra {

inline constexpr char16_t kProgramName[] = u"UPDATE";
inline constexpr char16_t kVersionText[] = u"3.1.0";
inline constexpr char kVersionAscii[] = "3.1.0";
// What the update check reports as the client's version.
inline constexpr char16_t kClientVersion[] = u"310";

// The application icon's resource id.
inline constexpr int IDR_MAINFRAME = 128;

}  // namespace kivra

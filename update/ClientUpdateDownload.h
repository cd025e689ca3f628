// The 'C' reply: the new client is fetched and put on the card, for the dialog to verify and
// start (WM_JOB_EXIT with wParam 1).
#pragma once

#include <string_view>

namespace kivra {

class HttpClient;
struct UpdateJob;

// The new client's file name in the card's root.
#ifdef _WIN32
inline constexpr char kNewClientFileName[] = "new_UPDATE.exe";
#else
inline constexpr char kNewClientFileName[] = "new_UPDATE";
#endif

// Handles a whole 'C' reply: checks its prefix, downloads the address it names on
// `downloadClient` with kilobyte progress, writes the new client whole or not at all and posts
// WM_JOB_EXIT 1. Every failure is shown to the user. True when the new client is on the card.
bool DownloadNewClient(UpdateJob& job, HttpClient& downloadClient, std::string_view reply);

}  // namespace kivra

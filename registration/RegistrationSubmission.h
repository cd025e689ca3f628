// Sends the owner's contact details to the server's registration script.
#pragma once

#include <cstdint>

#include "registration/RegistrationValues.h"

namespace kivra {

class HttpClient;

// Outcome of SubmitRegistration.
inline constexpr int32_t kRegistrationAccepted = 0;
inline constexpr int32_t kRegistrationTransferFailed = -1;
inline constexpr int32_t kRegistrationReplyWrongLength = -2;
inline constexpr int32_t kRegistrationReplyRefused = -3;

// Posts the nine values to script/register.php on `client`, which must be the client that has
// just carried the owner's update check: its cookies identify the owner to the server. Each
// value travels as the hexadecimal form of its UTF-8 bytes and a terminating zero byte;
// "lang=en" follows unless `languageId` is 1041 (Japanese). Returns 0 when the server replied
// exactly " Done", -1 when the transfer failed, -2 when the reply was not 5 bytes long and -3
// when it was 5 other bytes.
int32_t SubmitRegistration(HttpClient& client, const RegistrationValues& values,
                           uint16_t languageId);

}  // namespace kivra

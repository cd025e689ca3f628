#include "registration/RegistrationSubmission.h"

#include "net/HttpClient.h"
#include "net/ServerUrl.h"
#include "platform/Text.h"

namespace kivra {

namespace {
constexpr uint16_t kJapanese = 1041;
}

int32_t SubmitRegistration(HttpClient& client, const RegistrationValues& values,
                           uint16_t languageId) {
    client.SetUrl(ServerScriptUrl(u"script/register.php"));
    // The client still holds the update check's body; none of it may go along.
    client.ClearFields();
    for (const RegistrationField& field : kRegistrationFields) {
        // The server expects the terminating zero byte as part of each value.
        std::string bytes = Utf16ToUtf8(values.*field.value);
        client.AddEncodedField(field.wireKey, bytes.c_str(),
                               static_cast<int32_t>(bytes.size() + 1));
    }
    if (languageId != kJapanese) {
        client.AddField(u"lang=en");
    }
    if (client.Perform() != 0) {
        return kRegistrationTransferFailed;
    }
    std::string_view reply = client.body();
    if (reply.size() != 5) {
        return kRegistrationReplyWrongLength;
    }
    if (reply != " Done") {
        return kRegistrationReplyRefused;
    }
    return kRegistrationAccepted;
}

}  // namespace kivra

#include "registration/ChangeUserInfo.h"

#include <cstdint>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/JobWindow.h"
#include "job/MessageBoxKinds.h"
#include "job/UpdateProtocol.h"
#include "net/HttpClient.h"
#include "net/ProxyDiscovery.h"
#include "net/ServerUrl.h"

namespace kivra {

namespace {

using namespace msg;

int Show(JobWindow& window, int messageId, unsigned type) {
    return window.ShowMessage(MessageCatalog::GetText(messageId), type);
}

// The registration form on the client that carried the update check, and its closing message.
bool RegisterOwner(JobWindow& window, HttpClient& client) {
    int32_t result = 0;
    if (window.RunRegistrationForm(client, result) != IDOK) {
        Show(window, kRegistrationRequired, MB_ICONERROR);
        return false;
    }
    if (result != 0) {
        Show(window, kRegistrationFailed, MB_ICONWARNING);
        return false;
    }
    Show(window, kCheckEmail, MB_ICONINFORMATION);
    return true;
}

}  // namespace

bool RunChangeUserInfo(ChangeUserInfoHost& host) {
    HttpClient client;
    JobWindow& window = host.Window();
    const ChangeUserInfoHost::Values values = host.ReadDialogValues();

    if (values.serial.empty() || values.password.empty()) {
        Show(window, kNeedCredentials, MB_OK);
        return false;
    }
    if (window.RunAgreementDialog() != IDOK) {
        Show(window, kPolicyRefused, MB_ICONWARNING);
        return false;
    }
    host.AppendStatusText(MessageCatalog::GetText(kConnecting));

    std::u16string proxy;
    if (DiscoverProxy(proxy)) {
        client.SetProxy(proxy);
    }

    // Same request as the update job's check, never in batch mode.
    client.AddField(UpdateRequestBody(values.serial, values.password, values.notify, false));
    client.SetUrl(ServerScriptUrl(kUpdateScript));

    if (client.Perform() != 0) {
        Show(window, kCannotConnect, MB_OK);
        return false;
    }
    // A copy of its own: the registration form reuses the client and with it the response.
    const std::string reply(client.body());

    switch (ClassifyUpdateReply(reply)) {
        case UpdateReply::ClientUpdate:
            // Nothing is downloaded here; the owner is sent to "Start update" first.
            Show(window, kClientUpdateNeeded, MB_OK);
            return false;
        case UpdateReply::Incorrect:
            Show(window, kIncorrectCredentials, MB_OK);
            return false;
        case UpdateReply::FileList:  // registered already: the owner changes the details
        case UpdateReply::Unregistered:
            return RegisterOwner(window, client);
        case UpdateReply::Pending:
            if (Show(window, kConfirmationPending, MB_YESNO | MB_ICONQUESTION) != IDYES) {
                return false;
            }
            return RegisterOwner(window, client);
        case UpdateReply::Malformed:
            Show(window, kInvalidResponse, MB_OK);
            return false;
        case UpdateReply::Invalid:
            break;
    }
    Show(window, kInvalidResponse, MB_ICONWARNING);
    return false;
}

}  // namespace kivra

#include "registration/ChangeUserInfo.h"

#include <cstdint>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/JobWindow.h"
#include "job/MessageBoxKinds.h"
#include "net/FormEncoding.h"
#include "net/HttpClient.h"
#include "net/ProxyDiscovery.h"
#include "net/ServerUrl.h"

namespace kivra {

namespace {

using namespace msg;

constexpr std::string_view kClientUpdatePrefix = "Client Update: http://";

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

    // Same request as the update job's check, never in batch mode. Serial and password are
    // escaped so that a '&' or '=' in them cannot add or change a field.
    std::u16string body =
        u"serial=" + EscapeFormValue(values.serial) + u"&pwd=" + EscapeFormValue(values.password);
    if (values.notify) {
        body += u"&notify=1";
    }
    body += u"&clientversion=310";
    client.AddField(body);
    client.SetUrl(ServerScriptUrl(u"script/update.php"));

    if (client.Perform() != 0) {
        Show(window, kCannotConnect, MB_OK);
        return false;
    }
    // A copy of its own: the registration form reuses the client and with it the response.
    const std::string reply(client.body());
    if (reply.size() < 2) {
        Show(window, kInvalidResponse, MB_OK);
        return false;
    }

    switch (reply[0]) {
        case 'C':
            // Nothing is downloaded here; the owner is sent to "Start update" first.
            if (reply.starts_with(kClientUpdatePrefix)) {
                Show(window, kClientUpdateNeeded, MB_OK);
            } else {
                Show(window, kInvalidResponse, MB_OK);
            }
            return false;
        case 'I':
            Show(window, kIncorrectCredentials, MB_OK);
            return false;
        case 'L':  // registered already: the owner changes the details; the list is ignored
        case 'U':
            return RegisterOwner(window, client);
        case 'P':
            if (Show(window, kConfirmationPending, MB_YESNO | MB_ICONQUESTION) != IDYES) {
                return false;
            }
            return RegisterOwner(window, client);
        default:
            Show(window, kInvalidResponse, MB_ICONWARNING);
            return false;
    }
}

}  // namespace kivra

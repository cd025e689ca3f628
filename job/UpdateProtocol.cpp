/*
 * Builds the update check's form bodies and classifies a script reply by its first byte, returning
 * a client update's address as a view into the reply.
 */
#include "job/UpdateProtocol.h"

#include "net/FormEncoding.h"
#include "res/Version.h"

namespace kivra {

namespace {
constexpr size_t kAddressOffset = kClientUpdatePrefix.size() - 7;  // where "http://" begins
}  // namespace

std::u16string CredentialsBody(std::u16string_view serial, std::u16string_view password) {
    return u"serial=" + EscapeFormValue(serial) + u"&pwd=" + EscapeFormValue(password);
}

std::u16string UpdateRequestBody(std::u16string_view serial, std::u16string_view password,
                                 bool notify, bool batch) {
    std::u16string body = CredentialsBody(serial, password);
    if (notify) {
        body += u"&notify=1";
    }
    if (batch) {
        body += u"&batch=1";
    }
    body += u"&clientversion=";
    body += kClientVersion;
    return body;
}

UpdateReply ClassifyUpdateReply(std::string_view reply) {
    // Even a known first byte with nothing after it, such as a lone "L", is Malformed.
    if (reply.size() < 2) {
        return UpdateReply::Malformed;
    }
    switch (reply[0]) {
        case 'C':
            return reply.starts_with(kClientUpdatePrefix) ? UpdateReply::ClientUpdate
                                                          : UpdateReply::Malformed;
        case 'I':
            return UpdateReply::Incorrect;
        case 'L':
            return UpdateReply::FileList;
        case 'P':
            return UpdateReply::Pending;
        case 'U':
            return UpdateReply::Unregistered;
        default:
            return UpdateReply::Invalid;
    }
}

std::string_view ClientUpdateAddress(std::string_view reply) {
    // Empty when the reply ends at or before byte 15; the view shares the reply's storage.
    return reply.size() > kAddressOffset ? reply.substr(kAddressOffset) : std::string_view();
}

}  // namespace kivra

// The update check's protocol, which the update job, change user info and the manual download
// share: the request body that carries the tool's credentials, what a reply of
// script/update.php means, and where a client update's address lies.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

inline constexpr char16_t kUpdateScript[] = u"script/update.php";

// A client update reply: this prefix, then the rest of the new client's address.
inline constexpr std::string_view kClientUpdatePrefix = "Client Update: http://";

// "serial=S&pwd=P", both escaped where they would change the form's meaning.
std::u16string CredentialsBody(std::u16string_view serial, std::u16string_view password);

// The update check's body: the credentials, "&notify=1" when update news are wanted,
// "&batch=1" in batch mode, and the client version.
std::u16string UpdateRequestBody(std::u16string_view serial, std::u16string_view password,
                                 bool notify, bool batch);

enum class UpdateReply {
    ClientUpdate,  // a newer client waits at the address after "Client Update: "
    Incorrect,     // 'I': serial number or password refused
    FileList,      // 'L': the card's file list follows (its length is checked by the reader)
    Pending,       // 'P': registered, the owner has not confirmed the e-mail yet
    Unregistered,  // 'U': the tool's owner must register
    Malformed,     // under two bytes, or a 'C' reply without its "http://" address
    Invalid,       // a first byte the protocol does not know
};

UpdateReply ClassifyUpdateReply(std::string_view reply);

// The new client's address in a ClientUpdate reply ("http://...").
std::string_view ClientUpdateAddress(std::string_view reply);

}  // namespace kivra

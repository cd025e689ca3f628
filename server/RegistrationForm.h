// The fields of register.php: each value is the upper-case hexadecimal form of UTF-8 bytes
// followed by one zero byte ("61626300" is "abc"); "lang=en" is optional.
#pragma once

#include "server/StateStore.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::server {

// One field's text, or nullopt when the value is not an even run of hexadecimal digits, does not
// end in exactly one zero byte, is not valid UTF-8 or is longer than 1000 bytes.
std::optional<std::string> DecodeHexField(std::string_view hex);

// All nine fields decoded and the required ones (all but zip) not empty; otherwise nullopt with
// a short reason in `error`.
std::optional<ContactDetails> DecodeRegistration(
    const std::multimap<std::string, std::string>& fields, std::string* error);

}  // namespace kivra::server

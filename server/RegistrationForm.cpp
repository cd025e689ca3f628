/*
 * Decodes the register.php form. DecodeRegistration walks a fixed table of nine field names and
 * requires each name to appear exactly once. It decodes each value with DecodeHexField straight
 * into the matching ContactDetails member and refuses an empty value for every field but zip. A
 * lang field may be left out; if it is present it must be "en".
 */
#include "server/RegistrationForm.h"

#include "server/InputChecks.h"

namespace kivra::server {

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::optional<std::string> DecodeHexField(std::string_view hex) {
    // The length must be at least one byte pair and even. It may be at most 2002 digits, which is
    // 1001 bytes: up to 1000 bytes of text plus the closing zero byte.
    if (hex.size() < 2 || hex.size() % 2 != 0 || hex.size() > 2 * 1001) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    // For example, "61626300" decodes to "abc" followed by a zero byte; that zero is removed here
    // and "abc" is returned.
    if (bytes.back() != '\0') {
        return std::nullopt;
    }
    bytes.pop_back();
    // A zero byte inside the text is refused. For example, "61006200" leaves "a", a zero byte and
    // "b" after the pop.
    if (bytes.find('\0') != std::string::npos || !IsValidUtf8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<ContactDetails> DecodeRegistration(
    const std::multimap<std::string, std::string>& fields, std::string* error) {
    ContactDetails details;
    struct Field {
        const char* key;
        std::string* value;
        bool required;
    };
    const Field table[] = {
        {"name", &details.name, true},
        {"company", &details.company, true},
        {"distributor", &details.distributor, true},
        {"zip", &details.zip, false},
        {"address1", &details.address1, true},
        {"address2", &details.address2, true},
        {"phone", &details.phone, true},
        {"fax", &details.fax, true},
        {"email", &details.email, true},
    };
    for (const Field& field : table) {
        // A count other than one covers both a missing key and a repeated key.
        if (fields.count(field.key) != 1) {
            *error = std::string("field ") + field.key + " missing or repeated";
            return std::nullopt;
        }
        auto text = DecodeHexField(fields.find(field.key)->second);
        if (!text) {
            *error = std::string("field ") + field.key + " is not valid";
            return std::nullopt;
        }
        if (field.required && text->empty()) {
            *error = std::string("field ") + field.key + " is empty";
            return std::nullopt;
        }
        *field.value = std::move(*text);
    }
    // lang is not in the table. Without it, details.lang keeps its default from ContactDetails.
    if (auto lang = fields.find("lang"); lang != fields.end()) {
        if (lang->second != "en") {
            *error = "unknown language";
            return std::nullopt;
        }
        details.lang = "en";
    }
    return details;
}

}  // namespace kivra::server

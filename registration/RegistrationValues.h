// The owner's contact details as the registration form collects them, with each field's wire
// key, edit control, input limit and whether the form insists on it.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kivra {

struct RegistrationValues {
    std::u16string name;
    std::u16string company;
    std::u16string distributor;
    std::u16string zip;
    std::u16string address1;
    std::u16string address2;
    std::u16string phone;
    std::u16string fax;
    std::u16string email;
};

struct RegistrationField {
    const char16_t* wireKey;
    int editId;
    size_t limit;  // in UTF-16 code units, as the edit control counts them
    bool required;
    std::u16string RegistrationValues::*value;
};

// The nine fields in the order in which they travel in the request (and in which the console
// reads them).
extern const std::array<RegistrationField, 9> kRegistrationFields;

// The first required field that holds no characters at all, tested in the form's order (name,
// company, address1, address2, phone, fax, email, distributor); nullptr when all are filled.
// A value made of blanks counts as filled; the postal code may be empty.
const RegistrationField* FirstEmptyRequiredField(const RegistrationValues& values);

// Cuts `text` to `limit` UTF-16 units, as an edit control with that limit would take it. A
// surrogate pair is never split: a high surrogate left alone at the end is dropped too.
std::u16string CutToLimit(std::u16string_view text, size_t limit);

// Cuts every value to its field's limit.
void ApplyInputLimits(RegistrationValues& values);

}  // namespace kivra

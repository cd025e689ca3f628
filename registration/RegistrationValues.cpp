/*
 * Describes each registration field once, so loops can check, cut and send the values without
 * naming each member. Each field's pointer-to-member reaches its string in a RegistrationValues.
 */
#include "registration/RegistrationValues.h"

#include "res/ControlIds.h"

namespace kivra {

using namespace reg_dlg;

// The postal code is the only optional field. Each limit is in UTF-16 units.
const std::array<RegistrationField, 9> kRegistrationFields = {{
    {u"name", IDC_NAME, 32, true, &RegistrationValues::name},
    {u"company", IDC_COMPANY, 32, true, &RegistrationValues::company},
    {u"distributor", IDC_DISTRIBUTOR, 32, true, &RegistrationValues::distributor},
    {u"zip", IDC_ZIP, 7, false, &RegistrationValues::zip},
    {u"address1", IDC_ADDRESS1, 32, true, &RegistrationValues::address1},
    {u"address2", IDC_ADDRESS2, 32, true, &RegistrationValues::address2},
    {u"phone", IDC_PHONE, 20, true, &RegistrationValues::phone},
    {u"fax", IDC_FAX, 20, true, &RegistrationValues::fax},
    {u"email", IDC_EMAIL, 255, true, &RegistrationValues::email},
}};

const RegistrationField* FirstEmptyRequiredField(const RegistrationValues& values) {
    // The form checks in its own order, which is not the order of the request: the distributor
    // field was added last and is checked last.
    static constexpr size_t kCheckOrder[] = {0, 1, 4, 5, 6, 7, 8, 2};
    for (size_t index : kCheckOrder) {
        const RegistrationField& field = kRegistrationFields[index];
        if (field.required && (values.*field.value).empty()) {
            return &field;
        }
    }
    return nullptr;
}

std::u16string CutToLimit(std::u16string_view text, size_t limit) {
    if (text.size() <= limit) {
        return std::u16string(text);
    }
    size_t keep = limit;
    // A high surrogate at the cut point would lose its low half. For example, with limit 3, "ab"
    // plus a surrogate pair (4 units) keeps only "ab".
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) {
        --keep;
    }
    return std::u16string(text.substr(0, keep));
}

// Changes values in place through each field's pointer-to-member; values already within their
// limit are left unchanged.
void ApplyInputLimits(RegistrationValues& values) {
    for (const RegistrationField& field : kRegistrationFields) {
        std::u16string& value = values.*field.value;
        value = CutToLimit(value, field.limit);
    }
}

}  // namespace kivra

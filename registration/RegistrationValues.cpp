#include "registration/RegistrationValues.h"

namespace kivra {

const std::array<RegistrationField, 9> kRegistrationFields = {{
    {u"name", 1004, 32, true, &RegistrationValues::name},
    {u"company", 1005, 32, true, &RegistrationValues::company},
    {u"distributor", 1013, 32, true, &RegistrationValues::distributor},
    {u"zip", 1011, 7, false, &RegistrationValues::zip},
    {u"address1", 1006, 32, true, &RegistrationValues::address1},
    {u"address2", 1007, 32, true, &RegistrationValues::address2},
    {u"phone", 1008, 20, true, &RegistrationValues::phone},
    {u"fax", 1009, 20, true, &RegistrationValues::fax},
    {u"email", 1010, 255, true, &RegistrationValues::email},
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
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) {
        --keep;
    }
    return std::u16string(text.substr(0, keep));
}

void ApplyInputLimits(RegistrationValues& values) {
    for (const RegistrationField& field : kRegistrationFields) {
        std::u16string& value = values.*field.value;
        value = CutToLimit(value, field.limit);
    }
}

}  // namespace kivra

/*
 * Sorts loosely typed JSON from the account endpoints into small structs, checking that a value is
 * a map or list before reading into it. A result becomes failed, ok or, with neither flag set, a
 * refusal; the other two functions then read the data map of such an answer.
 */
#include "app/account/account_answer.h"

#include "app/account/input_validators.h"

namespace kestro::account {

AccountAnswer readAccountAnswer(const core::Json& result) {
    AccountAnswer answer;
    if (!result.is_object()) return answer;
    const auto error = result.find("error");
    // The mere presence of "error" marks a failure, even when its value is no map; `error` then
    // keeps its empty default and "data" is not read.
    if (error != result.end()) {
        answer.failed = true;
        if (error->is_object()) answer.error = *error;
        return answer;
    }
    const auto data = result.find("data");
    if (data == result.end() || !data->is_object()) return answer;
    answer.data = *data;
    answer.ok = core::jsonString(*data, "status") == QLatin1String("ok");
    answer.reason = core::jsonString(*data, "reason");
    return answer;
}

QStringList usernameSuggestionsOf(const core::Json& data) {
    QStringList names;
    if (!data.is_object()) return names;
    const auto list = data.find("username_suggestions");
    if (list == data.end() || !list->is_array()) return names;
    for (const core::Json& entry : *list) {
        if (entry.is_string() || entry.is_number()) names << core::jsonText(entry);
    }
    return names;
}

CodeContact codeContactOf(const core::Json& data, const QString& method) {
    CodeContact contact;
    if (data.is_object()) {
        contact.contact = core::jsonString(data, "contact");
        contact.type = core::jsonString(data, "contact_type");
    }
    // A type the answer names wins. Otherwise the phone check comes before the email check, and a
    // contact that passes neither counts as a user name.
    if (!contact.type.isEmpty()) return contact;
    if (contact.contact.isEmpty()) {
        contact.type = method;
    } else if (isValidPhone(contact.contact)) {
        contact.type = QStringLiteral("phone");
    } else if (isValidEmail(contact.contact)) {
        contact.type = QStringLiteral("email");
    } else {
        contact.type = QStringLiteral("username");
    }
    return contact;
}

}  // namespace kestro::account

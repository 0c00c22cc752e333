#pragma once

#include "app/core/base/json.h"

#include <QString>
#include <QStringList>

namespace kestro::account {

// What an answer of the code, suggestion, sign-up or reset endpoints says.
struct AccountAnswer {
    bool failed = false;  // a failure of the request road: `error` holds its "error" map
    bool ok = false;      // data "status" "ok"
    core::Json error = core::Json::object();
    core::Json data = core::Json::object();
    QString reason;  // of a refusal; may be empty
};
// Reads a result map of the request road. Never throws; an answer without a data map is a
// refusal without reason.
[[nodiscard]] AccountAnswer readAccountAnswer(const core::Json& result);

// The user names of a suggestion answer's "username_suggestions" (texts and numbers; other
// entries are skipped); empty when the list is missing.
[[nodiscard]] QStringList usernameSuggestionsOf(const core::Json& data);

// Where a code went: "contact" and "contact_type" of a successful answer, the type read from
// the contact when the answer names none, else `method`.
struct CodeContact {
    QString contact;
    QString type;
};
[[nodiscard]] CodeContact codeContactOf(const core::Json& data, const QString& method);

}  // namespace kestro::account

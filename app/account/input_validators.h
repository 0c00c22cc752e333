#pragma once

#include <QString>

#include <optional>

class QRegularExpression;

namespace kestro::account {

// The input rules every account form and account call shares. Each reads its pattern or
// prefix from the remote configuration at the call, falling back to a built-in one when
// the key is missing (or its pattern does not compile); a key present with an empty text
// is used as that empty text. Patterns are ECMAScript expressions, searched for in the
// text, case-sensitive.

// True when `text` is not empty and "email_regex" finds a match in it.
[[nodiscard]] bool isValidEmail(const std::optional<QString>& text);
// True when `text` is not empty and "phone_regex" finds a match in it.
[[nodiscard]] bool isValidPhone(const std::optional<QString>& text);
// True when `text` is not empty and "invalid_input_regex" ("[#&;]") finds a match in it.
[[nodiscard]] bool hasInvalidInput(const std::optional<QString>& text);
// `text` with every match of "phone_formatting_regex" removed: by default a leading "86"
// (with any non-digits before or between the two) and every other non-digit.
[[nodiscard]] QString cleanPhoneNumber(const QString& text);
// "phone_prepend" ("86") followed by `cleanPhoneNumber` of `text`: a phone account as the
// service calls send it.
[[nodiscard]] QString prefixPhoneNumber(const QString& text);

// `pattern`, an ECMAScript expression, as the same expression for Qt's engine: "$" matches
// only at the very end and "\s" also the Unicode blanks, as in ECMAScript. Invalid when
// the pattern does not compile.
[[nodiscard]] QRegularExpression ecmaScriptRegex(const QString& pattern);

}  // namespace kestro::account

#pragma once

#include <QString>
#include <QStringList>

namespace kestro::account {

// The mail domains the e-mail inputs propose, each with its leading "@", in order and
// without repeats: the remote "email_whitelist" ("@(a.com|b.com)" or "a.com|b.com", any
// case), or five public mail services when the key is missing.
[[nodiscard]] QStringList emailDomainWhitelist();

// The entries of `domains` that complete `text`: none without "@"; otherwise those whose
// lower-case form contains the text from its first "@" (lower-cased) and differs from it.
[[nodiscard]] QStringList emailSuggestions(const QString& text, const QStringList& domains);
// `text` up to its first "@" followed by `domain` (the whole text when it has no "@").
[[nodiscard]] QString completedEmail(const QString& text, const QString& domain);

}  // namespace kestro::account

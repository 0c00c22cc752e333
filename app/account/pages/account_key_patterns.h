#pragma once

#include <QString>
#include <QStringList>

namespace kestro::account {

// The parts of a text-key pattern of the sign-up pages: "{type}" the page type, "{method}"
// the current method, "{m}" another method, "{or}" "_or_phone" on a "pass_set" page.
struct KeyPatternParts {
    QString type;
    QString method;
    QString other;
};

// The text of `key` in the current language.
[[nodiscard]] QString translated(const QString& key);

// `pattern` with its parts filled in.
[[nodiscard]] QString fillKeyPattern(const QString& pattern, const KeyPatternParts& parts);
// The text of the first filled pattern that has one; empty when none has.
[[nodiscard]] QString firstTextOfPatterns(const QStringList& patterns,
                                          const KeyPatternParts& parts);

}  // namespace kestro::account

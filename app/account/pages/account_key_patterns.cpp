/*
 * Fills placeholders into translation-key patterns and returns the first text found, so the order
 * of the patterns is their priority.
 */
#include "app/account/pages/account_key_patterns.h"

#include "app/core/config/translator.h"

namespace kestro::account {

QString translated(const QString& key) { return core::Translator::instance().translate(key); }

QString fillKeyPattern(const QString& pattern, const KeyPatternParts& parts) {
    QString key = pattern;
    key.replace(QLatin1String("{type}"), parts.type);
    key.replace(QLatin1String("{method}"), parts.method);
    key.replace(QLatin1String("{m}"), parts.other);
    // With type "pass_set", "{type}{or}_title" becomes "pass_set_or_phone_title"; with type
    // "login" it becomes "login_title".
    key.replace(QLatin1String("{or}"),
                parts.type == QLatin1String("pass_set") ? QStringLiteral("_or_phone") : QString());
    return key;
}

QString firstTextOfPatterns(const QStringList& patterns, const KeyPatternParts& parts) {
    QStringList keys;
    keys.reserve(patterns.size());
    for (const QString& pattern : patterns) keys << fillKeyPattern(pattern, parts);
    core::TranslateOptions options;
    // An explicit empty fallback lets the caller recognise that no key had a text.
    options.fallback = QString();
    return core::Translator::instance().translateFirstOf(keys, options);
}

}  // namespace kestro::account

/*
 * Checks and normalises what users type into account forms, with patterns that the remote
 * configuration can replace. The checks go through ruleMatches, which gets its compiled expression
 * from rulePattern; that passes the text through ecmaScriptRegex, because Qt's engine reads some
 * ECMAScript syntax differently. Phone cleaning uses the same lookup but removes the matches
 * instead of testing for one.
 */
#include "app/account/input_validators.h"

#include "app/core/base/app_log.h"
#include "app/core/config/remote_config.h"

#include <QRegularExpression>

#include <string_view>

namespace kestro::account {

namespace {

const core::Logger inputValidatorsLog("InputValidators");

struct InputRule {
    std::string_view key;
    const char* builtIn;
};

constexpr InputRule kEmailRule{"email_regex",
                               R"(^\w+(?:[-+.]\w+)*@\w+(?:[-.]\w+)*\.\w+(?:[-.]\w+)*$)"};
// Blanks may follow the plus sign and the digits, but no other separator may: "+86 138" passes,
// "86-138" does not.
constexpr InputRule kPhoneRule{"phone_regex", R"(^(?:\+\s*)?(?:\d\s*){1,16}$)"};
constexpr InputRule kInvalidInputRule{"invalid_input_regex", "[#&;]"};
// The first alternative is anchored, so it takes one leading 86 and leaves later ones alone: "+86
// 138-86" becomes "13886".
constexpr InputRule kPhoneFormattingRule{"phone_formatting_regex", R"(^(?:\D*8\D*6)|\D)"};
const QString kDefaultPhonePrepend = QStringLiteral("86");

// What ECMAScript's "\s" takes beyond the ASCII blanks that Qt's engine knows.
const QString kEcmaBlanks = QStringLiteral(
    "\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
    "\\x{FEFF}");

// The pattern of `rule`: none when the remote text is present and empty. A remote pattern
// that does not compile gives way to the built-in one.
std::optional<QRegularExpression> rulePattern(const InputRule& rule) {
    const auto remote = core::RemoteConfig::current().value(rule.key);
    if (remote) {
        if (remote->isEmpty()) return std::nullopt;
        QRegularExpression pattern = ecmaScriptRegex(*remote);
        if (pattern.isValid()) return pattern;
        inputValidatorsLog.warning(
            QStringLiteral("%1 does not compile (%2); the built-in one used")
                .arg(QString::fromLatin1(rule.key.data(), rule.key.size()), pattern.errorString()));
    }
    return ecmaScriptRegex(QString::fromLatin1(rule.builtIn));
}

// No pattern counts as no match. An emptied "email_regex" therefore rejects all addresses, while
// an emptied "invalid_input_regex" objects to nothing.
bool ruleMatches(const InputRule& rule, const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return false;
    const auto pattern = rulePattern(rule);
    return pattern && pattern->match(*text).hasMatch();
}

}  // namespace

QRegularExpression ecmaScriptRegex(const QString& pattern) {
    QString converted;
    converted.reserve(pattern.size() + 16);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // An escape is consumed as a pair, so "\$" and "\[" stay literal and never reach the
        // checks below. A lone backslash at the end is copied as it is and leaves the expression
        // invalid.
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern[++i];
            if (next == QLatin1Char('s')) {
                // Inside a class the blanks are added bare, as "[+\s]" already has its brackets;
                // outside they need a class of their own.
                converted += inClass ? QStringLiteral("\\s") + kEcmaBlanks
                                     : QStringLiteral("[\\s") + kEcmaBlanks + QLatin1Char(']');
            } else if (next == QLatin1Char('S') && !inClass) {
                converted += QStringLiteral("[^\\s") + kEcmaBlanks + QLatin1Char(']');
            } else {
                converted += c;
                converted += next;
            }
            continue;
        }
        if (inClass) {
            if (c == QLatin1Char(']')) inClass = false;
        } else if (c == QLatin1Char('[')) {
            inClass = true;
            converted += c;
            continue;
        } else if (c == QLatin1Char('$')) {
            // In Qt's engine a plain "$" also matches before a final line break, so "12\n" would
            // pass "^\d+$". Within a class "$" is a literal and is left alone.
            converted += QStringLiteral("\\z");
            continue;
        }
        converted += c;
    }
    return QRegularExpression(converted);
}

bool isValidEmail(const std::optional<QString>& text) { return ruleMatches(kEmailRule, text); }

bool isValidPhone(const std::optional<QString>& text) { return ruleMatches(kPhoneRule, text); }

bool hasInvalidInput(const std::optional<QString>& text) {
    return ruleMatches(kInvalidInputRule, text);
}

QString cleanPhoneNumber(const QString& text) {
    if (text.isEmpty()) return text;
    const auto pattern = rulePattern(kPhoneFormattingRule);
    if (!pattern) return text;
    QString cleaned = text;
    cleaned.remove(*pattern);
    return cleaned;
}

QString prefixPhoneNumber(const QString& text) {
    const auto prepend = core::RemoteConfig::current().value("phone_prepend");
    // Cleaning first keeps the prefix from doubling: with the defaults, "+86 138 0013" and
    // "1380013" both become "861380013".
    return prepend.value_or(kDefaultPhonePrepend) + cleanPhoneNumber(text);
}

}  // namespace kestro::account

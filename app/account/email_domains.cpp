/*
 * Supplies mail domains for e-mail inputs, narrows them to those that fit the typed text and joins
 * a chosen one to it. The list comes from the remote configuration or the built-in defaults and is
 * built anew on each call. The other two functions work on their arguments alone and split the
 * text at its first "@".
 */
#include "app/account/email_domains.h"

#include "app/core/config/remote_config.h"

namespace kestro::account {

namespace {

const QStringList kBuiltInEmailDomains = {
    QStringLiteral("@gmail.com"), QStringLiteral("@qq.com"), QStringLiteral("@163.com"),
    QStringLiteral("@outlook.com"), QStringLiteral("@icloud.com")};
const QChar kAt = QLatin1Char('@');

}  // namespace

QStringList emailDomainWhitelist() {
    const auto remote = core::RemoteConfig::current().value("email_whitelist");
    if (!remote) return kBuiltInEmailDomains;
    // For example, "@(A.com|b.com|a.com)" becomes "a.com|b.com|a.com" and then the two entries
    // "@a.com" and "@b.com".
    QString text = remote->toLower();
    text.remove(QStringLiteral("@("));
    text.remove(QLatin1Char(')'));
    QStringList domains;
    for (const QString& piece : text.split(QLatin1Char('|'))) {
        const QString entry = kAt + piece;
        if (!domains.contains(entry)) domains.append(entry);
    }
    return domains;
}

QStringList emailSuggestions(const QString& text, const QStringList& domains) {
    const qsizetype at = text.indexOf(kAt);
    if (at < 0) return {};
    // The "@" stays in the compared part: "ann@q" gives "@q", which fits "@qq.com" but not
    // "@gmail.com".
    const QString typed = text.mid(at).toLower();
    QStringList suggestions;
    for (const QString& domain : domains) {
        const QString lower = domain.toLower();
        if (lower != typed && lower.contains(typed)) suggestions.append(domain);
    }
    return suggestions;
}

QString completedEmail(const QString& text, const QString& domain) {
    const qsizetype at = text.indexOf(kAt);
    return (at < 0 ? text : text.left(at)) + domain;
}

}  // namespace kestro::account

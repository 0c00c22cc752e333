// Link and server input of the account forms: the phone entry of route data, the remote
// mail-domain list and the remote input patterns.
// Lines: phone, isoCode, dialCode, email_whitelist, typed e-mail, email_regex, a text.
// A line that is exactly "-" stands for a missing value.
#include "app/account/email_domains.h"
#include "app/account/input_validators.h"
#include "app/account/phone_entry.h"
#include "app/core/config/remote_config.h"
#include "fuzz/support/fuzz_support.h"

#include <QSet>

using namespace kestro;

namespace {

// Past the last line this gives an empty string, so short inputs need no check.
QString lineAt(const QStringList& lines, qsizetype index) { return lines.value(index); }

// A missing line or "-" leaves the key out, while an empty line inserts an empty string, so the
// reader meets both cases.
void putRouteValue(QVariantMap& data, const char* key, const QStringList& lines, qsizetype index) {
    if (index >= lines.size() || lines.at(index) == QLatin1String("-")) return;
    data.insert(QLatin1String(key), lines.at(index));
}

void putRemoteValue(std::string_view key, const QStringList& lines, qsizetype index) {
    auto& values = core::RemoteConfig::current().values;
    if (index >= lines.size() || lines.at(index) == QLatin1String("-")) {
        // The configuration outlives a single input. Without the erase, a value from an earlier
        // input would still apply and a failure could not be repeated from its own input.
        values.erase(std::string(key));
        return;
    }
    values[std::string(key)] = lines.at(index).toStdString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Splitting keeps empty parts, so even empty input yields one line and thus an empty phone.
    const QStringList lines =
        QString::fromUtf8(fuzz::inputBytes(data, size)).split(QLatin1Char('\n'));

    QVariantMap route;
    putRouteValue(route, "phone", lines, 0);
    putRouteValue(route, "isoCode", lines, 1);
    putRouteValue(route, "dialCode", lines, 2);
    const auto entry = account::phoneEntryFromRouteArgs(route);
    // The phone alone decides whether there is an entry: an empty one counts, and an isoCode or
    // dialCode without it gives none.
    FUZZ_CHECK(entry.has_value() == route.contains(QStringLiteral("phone")));
    // A dial code that is kept has its plus sign and also begins the number: with "+49", the
    // number must start with "+49".
    if (entry && entry->dialCode) {
        FUZZ_CHECK(entry->dialCode->startsWith(QLatin1Char('+')));
        FUZZ_CHECK(entry->number && entry->number->startsWith(*entry->dialCode));
    }
    if (entry) (void)account::nationalNumber(*entry);

    putRemoteValue("email_whitelist", lines, 3);
    const QStringList domains = account::emailDomainWhitelist();
    // Whatever the remote list holds, the result has at least one domain and no repeats; a
    // duplicate would make the set smaller than the list.
    FUZZ_CHECK(!domains.isEmpty());
    FUZZ_CHECK(QSet<QString>(domains.begin(), domains.end()).size() == domains.size());
    const QString typed = lineAt(lines, 4);
    for (const QString& suggestion : account::emailSuggestions(typed, domains)) {
        FUZZ_CHECK(suggestion.startsWith(QLatin1Char('@')) && domains.contains(suggestion));
        FUZZ_CHECK(account::completedEmail(typed, suggestion).endsWith(suggestion));
    }

    putRemoteValue("email_regex", lines, 5);
    // One line serves as both patterns, so the e-mail and phone checks below each run with it.
    putRemoteValue("phone_formatting_regex", lines, 5);
    const QString text = lineAt(lines, 6);
    (void)account::isValidEmail(text);
    (void)account::hasInvalidInput(text);
    // Cleaning may drop characters but must not make the text longer.
    FUZZ_CHECK(account::cleanPhoneNumber(text).size() <= text.size());
    return 0;
}

/*
 * Creates, completes and converts the value of a phone-number input. Loose route arguments become
 * an entry whose number carries its dial code, with the dial code and country settled against the
 * phone country table. Without such arguments a form starts from a configured or system country,
 * and an entry whose country is not offered can be swapped for one that is. A registered pair of
 * converters lets the entry travel inside route data as a plain map.
 */
#include "app/account/phone_entry.h"

#include "app/account/phone_countries.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/route_extra_codec.h"

#include <QLocale>

namespace kestro::account {

namespace {

constexpr qsizetype kLongestDialPrefix = 5;  // "+" and four digits
const QChar kPlus = QLatin1Char('+');

// An absent part travels as null.
QVariant optionalEntryText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

// The inverse of optionalEntryText. An empty text is still a present part; only an invalid or null
// value is absent.
std::optional<QString> textOrAbsent(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

std::optional<QString> routeText(const QVariantMap& arguments, const QString& key) {
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->isValid() || it->isNull()) return std::nullopt;
    // Values of other types are converted, so a dial code given as the number 86 reads as "86".
    return it->toString();
}

// The region codes that were withdrawn, as their successors.
QString canonicalRegion(const QString& region) {
    struct Renamed {
        const char* old;
        const char* now;
    };
    static constexpr Renamed kRenamed[] = {{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"},
                                           {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
    for (const Renamed& renamed : kRenamed) {
        // The match is exact, so the region must already be in upper case. A code that is not in
        // the table is returned unchanged.
        if (region == QLatin1String(renamed.old)) return QString::fromLatin1(renamed.now);
    }
    return region;
}

// Shortens `dial` until its first country is `iso` (taking the first country found as
// `iso` when none was given); empty when no prefix fits.
QString settleDialCode(QString dial, std::optional<QString>& iso) {
    std::optional<QString> found = isoCodeForDialCode(dial);
    if (found && !iso) iso = found;
    // From "+8613" without a country, "+861" finds nothing and "+86" finds CN, which is stored in
    // `iso` and ends the loop with "+86". A given `iso` is never overwritten. Each round removes
    // one character, so the loop ends at the latest with an empty text.
    while (!dial.isEmpty()) {
        if (found && found == iso) break;
        dial.chop(1);
        found = isoCodeForDialCode(dial);
        if (found && !iso) iso = found;
    }
    return dial;
}

}  // namespace

QString nationalNumber(const PhoneEntry& entry) {
    if (!entry.number) return QString();
    if (!entry.dialCode || entry.dialCode->isEmpty()) return *entry.number;
    QString national = *entry.number;
    // The dial code includes its "+", so "+8613812345678" without "+86" leaves "13812345678", and
    // later digits that happen to read 86 are not touched.
    const qsizetype at = national.indexOf(*entry.dialCode);
    if (at >= 0) national.remove(at, entry.dialCode->size());
    return national;
}

std::optional<PhoneEntry> phoneEntryFromRouteArgs(const QVariantMap& arguments) {
    std::optional<QString> number = routeText(arguments, QStringLiteral("phone"));
    if (!number) return std::nullopt;
    std::optional<QString> iso = routeText(arguments, QStringLiteral("isoCode"));
    std::optional<QString> dial = routeText(arguments, QStringLiteral("dialCode"));
    // The dial code gets its "+" before it is joined to the number: "86" and "13812345678" give
    // "+8613812345678". In the other order the number would lack the "+" that the next step looks
    // for.
    if (dial && !dial->startsWith(kPlus)) dial = kPlus + *dial;
    if (dial && !number->startsWith(kPlus)) number = *dial + *number;
    // A number that still has no "+" came without a dial code. There is nothing to derive one
    // from, so it is kept as given.
    if (number->startsWith(kPlus)) {
        // A dial code that does not begin the number is discarded, and the search starts again
        // from the number's first five characters.
        if (!dial || !number->startsWith(*dial)) dial = number->left(kLongestDialPrefix);
        const QString settled = settleDialCode(*dial, iso);
        // An empty result is stored as absent, in keeping with the rule that an unknown part has
        // no value.
        dial = settled.isEmpty() ? std::nullopt : std::optional<QString>(settled);
    }
    return PhoneEntry{std::move(number), std::move(dial), std::move(iso)};
}

QVariant phoneEntryVariantFromRouteArgs(const QVariantMap& arguments) {
    const auto entry = phoneEntryFromRouteArgs(arguments);
    return entry ? QVariant::fromValue(*entry) : QVariant();
}

std::optional<QString> systemRegionCode() {
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory) return std::nullopt;
    const QString code = QLocale::territoryToCode(territory);
    if (code.isEmpty()) return std::nullopt;
    return code;
}

PhoneEntry initialPhoneEntry() { return initialPhoneEntry(systemRegionCode()); }

PhoneEntry initialPhoneEntry(const std::optional<QString>& systemRegion) {
    PhoneEntry entry;
    // The configured country wins over the system region, which is looked at only when the key is
    // missing.
    if (const auto configured = core::RemoteConfig::current().value("default_iso_code")) {
        entry.isoCode = configured->toUpper();
        return entry;
    }
    if (systemRegion && !systemRegion->isEmpty()) {
        // Upper case has to come first, because canonicalRegion compares exactly: "zr" becomes
        // "ZR" and then "CD".
        entry.isoCode = canonicalRegion(systemRegion->toUpper());
    }
    return entry;
}

std::optional<PhoneEntry> countryCheckedPhoneEntry(const PhoneEntry& entry) {
    const QStringList allowed = phoneCountryList();
    if (allowed.isEmpty()) return std::nullopt;
    // An entry without a country counts as not offered and is replaced as well. The offered codes
    // are in upper case and the comparison is exact.
    if (entry.isoCode && allowed.contains(*entry.isoCode)) return std::nullopt;
    PhoneEntry replaced;
    // The number and dial code are left out on purpose of the rule above: they belonged to the
    // country that is being replaced.
    replaced.isoCode = allowed.first();
    return replaced;
}

void registerPhoneEntryRouteValue() {
    core::RouteValueType type;
    type.type = QMetaType::fromType<PhoneEntry>();
    type.tag = QStringLiteral("PhoneNumber");
    // Both converters must use the same three keys. A key that fromPlain does not find reads as an
    // invalid value, and that part would silently come back as absent. These names are separate
    // from the "phone" key that phoneEntryFromRouteArgs reads.
    type.toPlain = [](const QVariant& value) {
        const auto phone = value.value<PhoneEntry>();
        return QVariantMap{{QStringLiteral("phoneNumber"), optionalEntryText(phone.number)},
                           {QStringLiteral("dialCode"), optionalEntryText(phone.dialCode)},
                           {QStringLiteral("isoCode"), optionalEntryText(phone.isoCode)}};
    };
    type.fromPlain = [](const QVariantMap& plain) {
        return QVariant::fromValue(PhoneEntry{textOrAbsent(plain.value(QStringLiteral("phoneNumber"))),
                                              textOrAbsent(plain.value(QStringLiteral("dialCode"))),
                                              textOrAbsent(plain.value(QStringLiteral("isoCode")))});
    };
    core::registerRouteValueType(std::move(type));
}

}  // namespace kestro::account

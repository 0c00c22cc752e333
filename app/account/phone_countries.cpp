/*
 * Turns the phone-number library's regions into one sorted table and answers from it: lookups by
 * country or dial code, and the rows a country selector offers. The table is built once, while the
 * remote lists that filter and order it are read on each call. Its sort order matters beyond
 * display, because a dial code shared by several countries resolves to the first row that has it.
 * Names come from the library's locale data and flags from bundled images, each with a fallback.
 */
#include "app/account/phone_countries.h"

#include "app/account/phone_numbers.h"
#include "app/core/config/remote_config.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace kestro::account {

namespace {

const QString kPhoneCountriesKey = QStringLiteral("phone_countries");
const QString kPhoneCountriesDefault = QStringLiteral("CN");
const QString kPhonePriorityDefault = QStringLiteral("CN|HK|TW|JP|US|KR|GB|AU|CA");
const QString kFlagPathTemplate = QStringLiteral(":/assets/images/flag/%1.png");
const QChar kListSeparator = QLatin1Char('|');
constexpr QSize kFlagSize(16, 11);
constexpr QRgb kFlagPlateColor = 0xFFBDBDBD;
constexpr QRgb kFlagPlateTextColor = 0xFF424242;
constexpr int kFlagPlateTextPixels = 8;

QList<PhoneCountry> buildPhoneCountryTable() {
    // The numeric code and the main flag are needed only for sorting, so they stay in this helper
    // and are dropped from the finished table.
    struct Row {
        int code;
        bool main;
        PhoneCountry country;
    };
    std::vector<Row> rows;
    for (PhoneNumbers::Region& region : PhoneNumbers::regions()) {
        rows.push_back({region.dialCode,
                        region.main,
                        {std::move(region.isoCode), QStringLiteral("+%1").arg(region.dialCode),
                         std::move(region.englishName)}});
    }
    // Codes are compared as numbers, so +44 comes before +352, which text order would reverse.
    // Within a shared code the main country leads, which is what makes "+1" resolve to US. The
    // country code settles the remaining ties, as std::sort does not keep the order of equal rows.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.code != b.code) return a.code < b.code;
        if (a.main != b.main) return a.main;
        return a.country.isoCode < b.country.isoCode;
    });
    QList<PhoneCountry> table;
    table.reserve(static_cast<qsizetype>(rows.size()));
    for (Row& row : rows) table.append(std::move(row.country));
    return table;
}

bool isTwoLetterCode(const QString& code) {
    // The size test comes first so that both indexes exist. isLetter also accepts letters outside
    // ASCII, hence the limit on the code unit.
    return code.size() == 2 && code[0].isLetter() && code[0].unicode() < 0x80 &&
           code[1].isLetter() && code[1].unicode() < 0x80;
}

// Entries are not trimmed: "cn | hk" gives "CN " and " HK", and neither matches a table row.
QStringList upperSplit(const QString& text) { return text.toUpper().split(kListSeparator); }

QByteArray icuLocaleFor(const QString& language) {
    // Any language starting with "zh" gets simplified Chinese names, and every other one English
    // names.
    return language.startsWith(QLatin1String("zh")) ? QByteArrayLiteral("zh_Hans")
                                                    : QByteArrayLiteral("en");
}

// Stands in for a missing flag image. The text is cut to two characters to suit the 16 pixel
// width.
QImage drawnFlagPlate(const QString& isoCode) {
    QImage plate(kFlagSize, QImage::Format_ARGB32_Premultiplied);
    plate.fill(QColor::fromRgba(kFlagPlateColor));
    QPainter painter(&plate);
    QFont font;
    font.setPixelSize(kFlagPlateTextPixels);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(kFlagPlateTextColor));
    painter.drawText(plate.rect(), Qt::AlignCenter, isoCode.left(2));
    return plate;
}

}  // namespace

const QList<PhoneCountry>& phoneCountryTable() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<PhoneCountry> table = buildPhoneCountryTable();
    return table;
}

std::optional<PhoneCountry> phoneCountry(const QString& isoCode) {
    const QString wanted = isoCode.toUpper();
    for (const PhoneCountry& country : phoneCountryTable()) {
        if (country.isoCode == wanted) return country;
    }
    return std::nullopt;
}

std::optional<QString> isoCodeForDialCode(const QString& prefix) {
    if (prefix.isEmpty()) return std::nullopt;
    const QString dial = prefix.startsWith(QLatin1Char('+')) ? prefix : QLatin1Char('+') + prefix;
    for (const PhoneCountry& country : phoneCountryTable()) {
        // The whole code must match: "86" becomes "+86" and finds CN, while "+861" finds nothing.
        // settleDialCode in phone_entry.cpp relies on this when it shortens a prefix step by step.
        if (country.dialCode == dial) return country.isoCode;
    }
    return std::nullopt;
}

// The order of the entries counts too: countryCheckedPhoneEntry takes the first one as its
// replacement.
QStringList phoneCountryList() {
    const auto text = core::RemoteConfig::current().value("phone_countries");
    return upperSplit(text.value_or(kPhoneCountriesDefault));
}

QStringList phoneCountryOrderList() {
    const QStringList countries = phoneCountryList();
    if (!countries.isEmpty()) return countries;
    const auto text = core::RemoteConfig::current().value("phone_countries_priority");
    return upperSplit(text.value_or(kPhonePriorityDefault));
}

QList<PhoneCountry> offeredPhoneCountries() {
    const QStringList allowed = phoneCountryList();
    QList<PhoneCountry> offered;
    // Walking the table instead of the remote list drops unknown codes and keeps a repeated one
    // from giving two rows.
    for (const PhoneCountry& country : phoneCountryTable()) {
        if (allowed.contains(country.isoCode)) offered.append(country);
    }
    // A list that names no country we know would leave the input without any.
    if (offered.isEmpty()) offered = phoneCountryTable();
    const QStringList order = phoneCountryOrderList();
    // Unlisted countries with the same dial code compare as equal. The stable sort leaves them in
    // table order, so the main country stays first among them.
    std::stable_sort(
        offered.begin(), offered.end(), [&order](const PhoneCountry& a, const PhoneCountry& b) {
            return comparePhoneCountries({a.isoCode, a.dialCode}, {b.isoCode, b.dialCode}, order) <
                   0;
        });
    return offered;
}

int comparePhoneCountries(const PhoneCountryKey& a, const PhoneCountryKey& b,
                          const QStringList& orderList) {
    // A position of -1 means unlisted. With the order CN, HK, comparing HK with US gives -1, since
    // a listed country goes before any unlisted one.
    const qsizetype pa = orderList.indexOf(a.isoCode.value_or(QString()));
    const qsizetype pb = orderList.indexOf(b.isoCode.value_or(QString()));
    if (pa < 0 && pb >= 0) return 1;
    if (pa >= 0 && pb < 0) return -1;
    if (pa >= 0 && pb >= 0) return pa < pb ? -1 : (pa > pb ? 1 : 0);
    if (!a.dialCode) return 0;
    // This is text order, so among unlisted countries "+352" comes before "+44", unlike in the
    // table.
    return QString::compare(*a.dialCode, b.dialCode.value_or(QString()), Qt::CaseSensitive);
}

QString phoneCountryName(const QString& isoCode, const QString& language) {
    if (!isTwoLetterCode(isoCode)) return isoCode;
    const QString text = PhoneNumbers::countryName(isoCode.toUpper(), icuLocaleFor(language));
    return text.isEmpty() ? isoCode : text;
}

QImage phoneCountryFlag(const QString& isoCode) {
    const QString path = kFlagPathTemplate.arg(isoCode.toLower());
    // Only a code of two ASCII letters is tried as a file name, such as "cn.png" for "CN". An
    // image that exists but cannot be loaded also falls through to the drawn plate.
    if (isTwoLetterCode(isoCode) && QFile::exists(path)) {
        QImage image(path);
        if (!image.isNull()) return image;
    }
    return drawnFlagPlate(isoCode);
}

}  // namespace kestro::account

/*
 * Reads the bundled country JSON once, on the first lookup that needs it, and answers later
 * lookups from that list. If the resource can't be opened or isn't a JSON array, the list stays
 * empty for the rest of the process and names come back empty.
 */
#include "app/core/config/country_list.h"

#include "app/core/base/json.h"

#include <QFile>

namespace kestro::core {

namespace {

// Made from Debian's iso-codes data by scripts/extract-country-names.py.
const QString kCountryListPath = QStringLiteral(":/assets/l10n/countries.json");

QList<CountryEntry> readCountryList() {
    QList<CountryEntry> entries;
    QFile file(kCountryListPath);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    auto parsed = parseJson(file.readAll());
    if (!parsed || !parsed->is_array()) return entries;
    for (const auto& item : *parsed) {
        const QString code = jsonString(item, "code");
        // An entry without a code could not be looked up.
        if (code.isEmpty()) continue;
        entries.append({code, jsonString(item, "en"), jsonString(item, "zh_hans")});
    }
    return entries;
}

}  // namespace

const QList<CountryEntry>& countryList() {
    // Read-only after first use; the same list serves every execution context.
    static const QList<CountryEntry> list = readCountryList();
    return list;
}

QString countryName(const QString& code, const QString& language) {
    if (code.isEmpty()) return {};
    for (const auto& entry : countryList()) {
        if (entry.code.compare(code, Qt::CaseInsensitive) != 0) continue;
        // A language other than "zh_hans" gets the English name.
        return language == QStringLiteral("zh_hans") ? entry.chinese : entry.english;
    }
    return {};
}

}  // namespace kestro::core

#pragma once

#include <QList>
#include <QString>

namespace kestro::core {

struct CountryEntry {
    QString code;     // ISO 3166-1 alpha-2
    QString english;
    QString chinese;  // Simplified Chinese
};

// The countries of ISO 3166-1 with their names, in code order (from the bundled list).
[[nodiscard]] const QList<CountryEntry>& countryList();
// The name of `code` (any case) in `language`; empty when the code is unknown.
[[nodiscard]] QString countryName(const QString& code, const QString& language);

}  // namespace kestro::core

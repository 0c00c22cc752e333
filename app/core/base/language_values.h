#pragma once

#include "app/core/base/execution_context.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::core {

// "en" or "zh_hans"; "en" until the Translator has made its start choice.
extern const ContextValue<QString> currentLanguage;
// "en" or "zh_hans" when the command line fixed the language.
extern const ContextValue<std::optional<QString>> commandLineLanguage;

// The country values, read once from the preference "countryCode" ("<in force>_auto" or
// "<in force>_<detected>").
struct CountryValues {
    QString countryInForce;   // the country the application uses
    QString detectedCountry;  // the country the lookups found
    bool countryAutomatic = true;
};
extern const ContextValue<CountryValues> countryValues;

[[nodiscard]] inline QString countryInForce() {
    return countryValues.get().countryInForce;
}

[[nodiscard]] inline const QStringList& supportedLanguageCodes() {
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("zh_hans")};
    return codes;
}

}  // namespace kestro::core

/*
 * Writes one shared flag and then carries the change outward to the saved preference, the
 * analytics defaults and the log attributes. Listeners are told last, so they find all of that
 * settled. An unchanged flag ends the call before any of it.
 */
#include "app/ui_kit/country_choice.h"

#include "app/core/base/app_log.h"
#include "app/core/base/language_values.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/translator.h"

namespace kestro::ui_kit {

void clearManualCountry(bool automatic) {
    auto& values = core::countryValues.ref();
    if (values.countryAutomatic == automatic) return;
    values.countryAutomatic = automatic;
    auto& translator = core::Translator::instance();
    translator.saveCountryPreference();
    core::configPorts().setDefaultEventParameter(QStringLiteral("country_manual"),
                                                 core::Json(nullptr));
    core::mergeLogAttributes(core::Json{{"country_manual", nullptr}});
    translator.notifyListeners();
}

}  // namespace kestro::ui_kit

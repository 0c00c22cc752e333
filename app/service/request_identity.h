#pragma once

#include <QString>

namespace kestro::service {

// The identity values every request carries. They are owned by the app core's identity and
// preference code; until that is wired in, each is one function here so the switch is a
// one-line change per value.
[[nodiscard]] QString requestBrandKey();             // preference "app", default "brix"
[[nodiscard]] QString requestAppVersion();           // the package version
[[nodiscard]] QString requestDeviceId();             // the device identifier
[[nodiscard]] QString requestDistributionChannel();  // preference "resetChannel", default "seo"
[[nodiscard]] QString requestCurrentLanguage();      // the translator's language, default "en"
[[nodiscard]] QString pinnedHostPreference();        // preference "host", empty when unset

}  // namespace kestro::service

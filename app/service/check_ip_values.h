#pragma once

#include "app/core/base/json.h"

#include <QHostAddress>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kestro::service {

// One site the check-IP page tests: a TCP connection plus a verified TLS handshake.
struct ConnectionTarget {
    QString name;
    QString host;
    int port = 443;
    bool domestic = true;
    friend bool operator==(const ConnectionTarget&, const ConnectionTarget&) = default;
};

// The sites tested when neither the configuration nor the profile names others; the
// profile's `check_ip_targets` (the same JSON list) replaces them.
[[nodiscard]] std::vector<ConnectionTarget> builtInConnTargets();
// None for an entry without a name or a host; port 443 unless it reads as a whole number;
// domestic unless "domestic" is something other than true or "true".
[[nodiscard]] std::optional<ConnectionTarget> parseConnTarget(const core::Json& entry);
// The targets of a JSON list text (entries that are no objects or give none are dropped);
// the built-in targets for an absent, empty, undecodable or unusable text.
[[nodiscard]] std::vector<ConnectionTarget> connTargetsFromText(const std::optional<QString>& text);
// From the remote "check_ip_conn_targets".
[[nodiscard]] std::vector<ConnectionTarget> loadConnTargets();

struct AsnOrg {
    QString asn;  // "AS" and digits, or empty
    QString name;
};
// "AS13335 Cloudflare, Inc." -> "AS13335", "Cloudflare, Inc."; otherwise no number and the
// trimmed text as the name.
[[nodiscard]] AsnOrg parseAsnOrg(const QString& text);
// "52.37,4.89" -> latitude, longitude; none unless exactly two numbers.
[[nodiscard]] std::optional<std::pair<double, double>> parseLatLon(const QString& text);
// An IPv6 address with one of its first ten bytes set (no unspecified, loopback, mapped or
// compatible form).
[[nodiscard]] bool isGlobalIpv6(const QHostAddress& address);

// The tables of the location display, by lower-case two-letter code.
struct CountryRow {
    const char* code;
    const char16_t* name;
    double latitude;
    double longitude;
};
[[nodiscard]] QString countryNameTable(const QString& code);
[[nodiscard]] std::optional<std::pair<double, double>> countryCentroid(const QString& code);

// The country text: the translation of the lower-case code, else the table's name, else the
// code in upper case; empty for an empty code.
[[nodiscard]] QString checkIpCountryName(const QString& code);
// City and region, the non-empty ones, joined with ", ".
[[nodiscard]] QString placeLine(const QString& city, const QString& region);

}  // namespace kestro::service

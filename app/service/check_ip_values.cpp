/*
 * Supplies the check-IP page with its list of test sites and with the parsing and naming of
 * location data. The site list falls back in steps: the remote configuration's text, then the
 * deployment profile's list, then the sites written here. Both JSON sources go through
 * parseConnTarget, so their entries follow the same rules. The country helpers share one sorted
 * table, searched by countryRowOf.
 */
#include "app/service/check_ip_values.h"

#include "app/core/base/deployment_profile.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace kestro::service {

namespace {

using core::Json;

// The rows must stay sorted by code in byte order and in lower case, because countryRowOf searches
// them by halving. A row out of place can make its own or other codes impossible to find.
constexpr CountryRow kCountryRows[] = {
#include "app/service/country_tables.inc"
};

const CountryRow* countryRowOf(const QString& code) {
    // The key is brought to the table's form, so " NL " finds the row "nl".
    const QByteArray key = code.trimmed().toLower().toLatin1();
    const auto found = std::lower_bound(std::begin(kCountryRows), std::end(kCountryRows), key,
                                        [](const CountryRow& row, const QByteArray& wanted) {
                                            return qstrcmp(row.code, wanted) < 0;
                                        });
    // lower_bound gives the first row that is not less than the key, which for an unknown code is
    // the next country or the end; only an equal code counts as found.
    if (found == std::end(kCountryRows) || key != found->code) return nullptr;
    return found;
}

// Numbers and strings come out alike, so a port may be written as 8443 or "8443". Null gives an
// empty text and is thus treated like a missing field.
QString jsonAsText(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return core::fromStd(value.get<std::string>());
    return core::fromStd(value.dump());
}

}  // namespace

std::vector<ConnectionTarget> builtInConnTargets() {
    const auto configured = core::deploymentProfile().json(core::ProfileKey::CheckIpTargets);
    if (configured.is_array()) {
        std::vector<ConnectionTarget> targets;
        for (const auto& entry : configured) {
            if (auto target = entry.is_object() ? parseConnTarget(entry) : std::nullopt) {
                targets.push_back(std::move(*target));
            }
        }
        // A profile list without one usable entry counts as not configured, and the sites below
        // are used.
        if (!targets.empty()) return targets;
    }
    return {
        {QStringLiteral("Bilibili"), QStringLiteral("www.bilibili.com"), 443, true},
        {QStringLiteral("WeChat"), QStringLiteral("weixin.qq.com"), 443, true},
        {QStringLiteral("Taobao"), QStringLiteral("www.taobao.com"), 443, true},
        {QStringLiteral("Douyin"), QStringLiteral("www.douyin.com"), 443, true},
        {QStringLiteral("GitHub"), QStringLiteral("github.com"), 443, false},
        {QStringLiteral("Cloudflare"), QStringLiteral("www.cloudflare.com"), 443, false},
        {QStringLiteral("YouTube"), QStringLiteral("www.youtube.com"), 443, false},
        {QStringLiteral("jsDelivr"), QStringLiteral("cdn.jsdelivr.net"), 443, false},
    };
}

// Name and host are required after trimming; the other fields have defaults.
std::optional<ConnectionTarget> parseConnTarget(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto field = [&](const char* key) {
        const auto found = entry.find(key);
        return found == entry.end() ? QString() : jsonAsText(*found).trimmed();
    };
    ConnectionTarget target;
    target.name = field("name");
    target.host = field("host");
    if (target.name.isEmpty() || target.host.isEmpty()) return std::nullopt;
    bool ok = false;
    const int port = field("port").toInt(&ok);
    // Only text that is no whole number falls back to 443, such as an empty field or "443.5". The
    // range is not checked here; testConnectionTarget clamps the port when it connects.
    target.port = ok ? port : 443;
    const auto domestic = entry.find("domestic");
    // The comparison is exact: a missing field counts as domestic, while 1 or "TRUE" does not.
    target.domestic =
        domestic == entry.end() || *domestic == Json(true) || *domestic == Json("true");
    return target;
}

// Each way of failing ends in the same fallback, so the caller gets a non-empty list even from a
// broken text. Single bad entries are only skipped and do not discard the good ones.
std::vector<ConnectionTarget> connTargetsFromText(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return builtInConnTargets();
    const auto parsed = core::parseJson(text->toUtf8());
    if (!parsed || !parsed->is_array()) return builtInConnTargets();
    const Json& list = *parsed;
    std::vector<ConnectionTarget> targets;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        if (auto target = parseConnTarget(entry)) targets.push_back(std::move(*target));
    }
    return targets.empty() ? builtInConnTargets() : targets;
}

std::vector<ConnectionTarget> loadConnTargets() {
    return connTargetsFromText(core::RemoteConfig::current().value("check_ip_conn_targets"));
}

AsnOrg parseAsnOrg(const QString& text) {
    // The number needs white space after it and capital letters in front: "AS13335" alone or
    // "as13335 Example" comes back whole as the name.
    static const QRegularExpression pattern(QStringLiteral("^(AS\\d+)\\s+(.*)$"));
    const QString trimmed = text.trimmed();
    const auto match = pattern.match(trimmed);
    if (!match.hasMatch()) return {QString(), trimmed};
    return {match.captured(1), match.captured(2).trimmed()};
}

std::optional<std::pair<double, double>> parseLatLon(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2) return std::nullopt;
    bool latOk = false;
    bool lonOk = false;
    const double latitude = parts[0].trimmed().toDouble(&latOk);
    const double longitude = parts[1].trimmed().toDouble(&lonOk);
    if (!latOk || !lonOk) return std::nullopt;
    return std::make_pair(latitude, longitude);
}

bool isGlobalIpv6(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0) return true;
    }
    return false;
}

QString countryNameTable(const QString& code) {
    const CountryRow* row = countryRowOf(code);
    return row ? QString::fromUtf16(row->name) : QString();
}

std::optional<std::pair<double, double>> countryCentroid(const QString& code) {
    const CountryRow* row = countryRowOf(code);
    if (!row) return std::nullopt;
    return std::make_pair(row->latitude, row->longitude);
}

QString checkIpCountryName(const QString& code) {
    if (code.isEmpty()) return {};
    // The translation of the code when there is one (an absent key gives no text here).
    const auto& translator = core::Translator::instance();
    const QString translated =
        translator.effectiveTexts().value(translator.language()).value(code.trimmed().toLower());
    if (!translated.isEmpty()) return translated;
    const QString named = countryNameTable(code);
    // A code unknown to both the translations and the table is still shown: "xx" becomes "XX".
    return named.isEmpty() ? code.toUpper() : named;
}

QString placeLine(const QString& city, const QString& region) {
    QStringList parts;
    if (!city.isEmpty()) parts << city;
    if (!region.isEmpty()) parts << region;
    return parts.join(QStringLiteral(", "));
}

}  // namespace kestro::service

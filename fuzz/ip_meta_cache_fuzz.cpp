// The stored IP metadata cache ({address: {"isp", "isp_keyword", "isp_at", "country",
// "country_at", "country_source"}}) as the public-address lookup loads and uses it.
#include "app/core/base/json.h"
#include "app/service/public_ip.h"
#include "fuzz/support/fuzz_support.h"

#include <QTimeZone>

using namespace kestro;

namespace {

// Loads the input as the stored metadata cache of a public-address lookup, then takes the
// addresses found in it through the lookup's steps one by one. The ports stand in for the network:
// there is no connection, the ISP lookup answers with an error and the country request with a
// fixed text. The clock stands still at noon UTC, so the age of an entry follows from the input
// and not from the day of the run.
const QDateTime kFuzzNow = QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());

QCoro::Task<core::Json> refusedLookup(core::Json) {
    co_return core::Json{{"error", {{"reason", "offline"}}}};
}

QCoro::Task<core::Json> countryAnswer(QString, std::chrono::milliseconds) {
    co_return core::Json{{"data", "NL\n"}};
}

service::PublicIpPorts offlinePorts(const QString& cacheText) {
    service::PublicIpPorts ports;
    ports.connected = [] { return false; };
    ports.ispLookup = refusedLookup;
    ports.get = countryAnswer;
    ports.setDetectedCountry = [](QString) {};
    ports.readMetaCache = [cacheText] { return std::optional<QString>(cacheText); };
    // However odd the loaded entries were, the text written back has to parse as a JSON object,
    // the form in which the cache is kept.
    ports.writeMetaCache = [](QString text) { FUZZ_CHECK(core::parseJsonObject(text.toUtf8())); };
    ports.mergeLogAttributes = [](const core::Json&) {};
    ports.report = [](const core::Json&) {};
    ports.remoteLogSwitches = [] { return core::Json::object(); };
    ports.configuredStunServers = [] { return std::optional<QString>(); };
    ports.now = [] { return kFuzzNow; };
    return ports;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));
    auto lookup = std::make_shared<service::PublicIpLookup>(offlinePorts(text));
    lookup->loadIpMetaCache();
    QStringList addresses;
    // The keys are copied first, so that the loop below does not walk the map while the lookup is
    // working on it.
    for (const auto& [address, metadata] : lookup->facts().ipMetaCache) addresses << address;
    for (const QString& address : addresses) {
        // Both flags are put back for each address, so that one left set by the address before
        // cannot make this one pass over its cached values.
        lookup->facts().skipIspCacheOnce = false;
        lookup->facts().skipCountryCacheOnce = false;
        fuzz::finishTask(lookup->setPublicIp(address));
        (void)fuzz::finishTask(lookup->countryOfAddress(address));
        (void)lookup->currentIspKeyword();
        lookup->saveIpMetaCache(address);
    }
    return 0;
}

#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace kestro::connection {

class VpnController;

// One probe of the internet test: {"host", "duration"} on an answer, an empty map otherwise.
// A domain without a scheme is fetched as "https://" + domain + "/".
QCoro::Task<QVariantMap> probeTestDomain(VpnController& controller, QString domain,
                                         std::function<void()> onSuccess = {});
// An answered probe: verifies a tunnel still waiting for its verdict and remembers the
// domain as this server's best. Gives the result.
QVariantMap recordTestResult(VpnController& controller, const QString& domain, qint64 duration,
                             const std::function<void()>& onSuccess);
// Keeps the fastest of `results` (and the stored one) as this server's best domain.
void pickFastestTestResult(VpnController& controller, const std::vector<QVariantMap>& results);
// Reads "internet_test_status" into the internet-test settings; a malformed value keeps them.
void applyInternetTestConfig(VpnController& controller);
// The test domain's address: as given with a scheme, else "https://" + domain + "/".
[[nodiscard]] QString testDomainAddress(const QString& domain);

}  // namespace kestro::connection

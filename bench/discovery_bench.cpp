/*
 * Times host discovery over loopback servers, once as a whole run and once as a single probe. Both
 * benchmarks share one set of servers and one API client. Each iteration clears the shared host
 * state, makes a new discovery object whose pings really cross the network while its saves and
 * reports are answered in place, and blocks until the coroutine ends.
 */
#include "app/core/base/deployment_profile.h"
#include "app/service/api_client.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "bench/bench_support.h"
#include "testservice/api_signature.h"
#include "testservice/test_service.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using namespace kestro;
using std::chrono::milliseconds;

constexpr int kHosts = 20;
// Asked one after another, the hosts would need at least 20 x 30 = 600 ms; asked side by side they
// can finish in little more than 30 ms, so the figure shows which happened.
constexpr milliseconds kAnswerDelay(30);

// Twenty loopback API servers; each ping answer waits kAnswerDelay; only the last is genuine.
struct Loopback {
    Loopback() {
        for (int i = 0; i < kHosts; ++i) {
            auto service = std::make_unique<testservice::TestService>();
            const bool genuine = i == kHosts - 1;
            // The other nineteen also send status 200 and well-formed JSON after the same delay,
            // so only the missing mark tells them from the genuine one.
            service->route("POST", QStringLiteral("/api/v3/ping"),
                           [genuine](const testservice::HttpRequest&) {
                               return testservice::HttpAnswer{
                                   200,
                                   genuine ? R"({"data":{"mark":"m"}})" : R"({"data":{}})",
                                   {},
                                   kAnswerDelay};
                           });
            if (!service->start()) throw std::runtime_error(service->error().toStdString());
            hosts << service->baseUrl().toString();
            services.push_back(std::move(service));
        }
        core::setDeploymentProfile(core::DeploymentProfile(core::Json{
            {"api_hosts", core::Json::array()},
            {"host_list_pages", core::Json::array()},
            {"channel_hub_hosts", core::Json::object()},
            {"root_certificates", {core::toStd(testservice::TestService::caCertificatePath())}}}));
        service::installProfileRootCertificates();
        client.setSigning(testservice::testSigningValues());
    }
    std::vector<std::unique_ptr<testservice::TestService>> services;
    QStringList hosts;
    service::ApiClient client;
};

// Made on the first call, which comes before the timed loop, so starting the servers is not part
// of the figures.
Loopback& loopback() {
    static Loopback instance;
    return instance;
}

std::shared_ptr<service::HostDiscovery> makeDiscovery(Loopback& world) {
    auto ports = service::defaultDiscoveryPorts();
    ports.ping = [&world](QString host, milliseconds limit) {
        return service::pingHost(world.client, limit, host);
    };
    // Saving and reporting succeed at once without touching disk or network, which leaves the
    // pings as the cost that counts.
    ports.saveList = [](QString, QStringList) -> QCoro::Task<bool> { co_return true; };
    ports.postReport = [](core::Json) -> QCoro::Task<core::Json> {
        co_return core::Json{{"data", {{"status", "ok"}}}};
    };
    return std::make_shared<service::HostDiscovery>(std::move(ports));
}

QCoro::Task<> noClaimWork() { co_return; }

// A whole discovery run over the twenty hosts.
void BM_DiscoverTwentyHosts(benchmark::State& state) {
    auto& world = loopback();
    for (auto _ : state) {
        // The reset must come before the list is stored, or it would wipe it; it also keeps one
        // run's result from helping the next.
        service::hostState() = service::HostState{};
        service::hostState().storedHostList = world.hosts;
        auto discovery = makeDiscovery(world);
        const auto outcome = QCoro::waitFor(discovery->discoverHosts([] { return noClaimWork(); }));
        if (outcome != service::HostOutcome::Claimed) state.SkipWithError("no host claimed");
    }
}
// Real time, because the run mostly waits for delayed answers and CPU time would leave that wait
// out.
BENCHMARK(BM_DiscoverTwentyHosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One probe of the genuine host: the round trip the run above should cost about once.
void BM_ProbeOneHost(benchmark::State& state) {
    auto& world = loopback();
    for (auto _ : state) {
        service::hostState() = service::HostState{};
        auto discovery = makeDiscovery(world);
        const auto result = QCoro::waitFor(discovery->probeHost(world.hosts.last()));
        if (!result || !result->contains("mark")) state.SkipWithError("probe failed");
    }
}
BENCHMARK(BM_ProbeOneHost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return kestro::bench::runBenchmarks<QCoreApplication>(argc, argv);
}

// The latency test of a large region: 200 loopback probe nodes tested at once, each holding
// its answer back 20 to 200 ms. Wall time over the slowest probe stays near 1 when the tests
// really run in parallel.
#include "app/connection/latency_test.h"
#include "app/connection/node_controller.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_client.h"
#include "bench/bench_support.h"
#include "testservice/node_probe_server.h"
#include "testservice/test_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QSslCertificate>

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using namespace kestro;
using std::chrono::milliseconds;

// The answer delays divide by `kNodes - 1`, so this must stay at 2 or more.
constexpr int kNodes = 200;

struct ProbeRegion {
    // The listener has to be running before the loop, since every node copies its port. The nodes
    // all share one address and port, so the host name alone ties a node to its own delay.
    ProbeRegion() {
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
        if (!server.start()) throw std::runtime_error("no probe listener");
        for (int i = 0; i < kNodes; ++i) {
            const QString host = QStringLiteral("n%1.nodes.test").arg(i);
            testservice::NodeProbeBehaviour behaviour;
            // Multiplying before dividing keeps the integer steps: node 0 waits 20 ms, node 100
            // waits 20 + 18000 / 199 = 110 ms and node 199 waits 200 ms. With `180 / (kNodes - 1)`
            // worked out first, the quotient would be 0 and all nodes would wait 20 ms.
            behaviour.answerAfter = milliseconds(20 + (180 * i) / (kNodes - 1));
            server.setNode(host, behaviour);
            connection::ServerNode node;
            node.host = host;
            node.ip = QStringLiteral("127.0.0.1");
            node.port = QString::number(server.serverPort());
            nodes.push_back(node);
        }
        core::RemoteConfig::current().values["node_test_timeout"] = "10";
    }
    // Members are destroyed in reverse order, so the controller goes before the server its nodes
    // point at.
    testservice::NodeProbeServer server;
    std::vector<connection::ServerNode> nodes;
    connection::NodeController controller{nullptr};
};

// The node and the counter are taken by value because the coroutine outlives the call that starts
// it. The controller is only referenced, so it must live until the task has finished.
QCoro::Task<qint64> timedProbe(connection::NodeController& controller, connection::ServerNode node,
                               std::shared_ptr<int> failures) {
    QElapsedTimer clock;
    clock.start();
    auto handle = std::make_shared<connection::ServerNode>(std::move(node));
    auto testing = connection::testNode(controller, handle);
    const bool answered = co_await testing;
    if (!answered) ++*failures;
    co_return clock.elapsed();
}

void BM_TestRegionAtOnce(benchmark::State& state) {
    core::ExecutionContext context{QStringLiteral("latency-bench")};
    core::ExecutionContext::Scope scope{context};
    ProbeRegion region;
    qint64 slowest = 0;
    qint64 sum = 0;
    qint64 wall = 0;
    auto failures = std::make_shared<int>(0);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::vector<QCoro::Task<qint64>> probes;
        // A `QCoro::Task` starts running when it is called, so each probe is already under way, up
        // to its first suspension, before the next one is made.
        for (const auto& node : region.nodes)
            probes.push_back(timedProbe(region.controller, node, failures));
        const std::vector<qint64> times = QCoro::waitFor(core::whenAll(std::move(probes)));
        wall = clock.elapsed();
        // These restart in each iteration, so the time counters describe the last one only. The
        // failure count is never reset and adds up over all three, to 600 at most.
        slowest = 0;
        sum = 0;
        for (const qint64 time : times) {
            slowest = std::max(slowest, time);
            sum += time;
        }
    }
    state.counters["wall_ms"] = static_cast<double>(wall);
    state.counters["slowest_ms"] = static_cast<double>(slowest);
    state.counters["sum_ms"] = static_cast<double>(sum);
    // A wall time of 210 ms over a slowest probe of 200 ms gives 1.05. One after another, the
    // delays alone would add up to about 22 s, a ratio near 110.
    state.counters["wall_over_slowest"] = slowest > 0 ? static_cast<double>(wall) / slowest : 0;
    state.counters["failed"] = *failures;
}
// Real time is what counts here, as the probes mostly wait and use little processor time.
BENCHMARK(BM_TestRegionAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return kestro::bench::runBenchmarks<QCoreApplication>(argc, argv);
}

/*
 * Times three small operations: formatting a log record, masking a JSON request body and one
 * method call over a channel. The first two are plain calls on inputs built before the loop. The
 * third depends on the event loop of the application object that main creates.
 */
#include "app/core/base/log_record.h"
#include "app/core/base/secret_masking.h"
#include "bench/bench_support.h"
#include "engine/method_channel.h"

#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

namespace {

using namespace kestro;

void formatRecord(benchmark::State& state) {
    const QString message = QStringLiteral("status poll\nconnected: true\nnode: tokyo-3");
    // Taken once, so reading the clock is not timed with the formatting.
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            core::formatLogRecord(message, now, std::chrono::microseconds(42)));
    }
}
BENCHMARK(formatRecord);

void maskRequestBody(benchmark::State& state) {
    const core::Json body = {{"username", "ada"},
                             {"password", "secret"},
                             {"lang", "en"},
                             {"device", {{"id", "abc"}, {"token", "t"}}},
                             {"version", "3.2.1"}};
    for (auto _ : state) benchmark::DoNotOptimize(core::maskSecrets(body));
}
BENCHMARK(maskRequestBody);

// One call from the application to the host and its reply, through the event loop.
void channelRoundTrip(benchmark::State& state) {
    // Declared before the two channels that hold its address, so it is destroyed after them. The
    // channels share its name space and differ only in their side.
    engine::Messenger messenger;
    engine::MethodChannel host(QStringLiteral("bench"), &messenger, engine::Side::Host);
    engine::MethodChannel app(QStringLiteral("bench"), &messenger, engine::Side::App);
    host.setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodReply& reply) {
        reply.success(call.arguments);
    });
    const QVariantMap arguments{{"tlsMode", QStringLiteral("1")}, {"dnsMode", 0}};
    QObject receiver;
    for (auto _ : state) {
        bool done = false;
        // The callback writes to a local by reference; that is sound because the iteration cannot
        // end before the reply has set it. The wait polls without sleeping, so no wake-up delay
        // enters the figure.
        app.invokeMethod(
            QStringLiteral("on"), arguments, [&](engine::MethodResult) { done = true; }, &receiver);
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
BENCHMARK(channelRoundTrip);

}  // namespace

int main(int argc, char** argv) { return kestro::bench::runBenchmarks<QApplication>(argc, argv); }

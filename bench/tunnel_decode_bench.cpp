#include "app/service/request_signature.h"
#include "app/service/tunnel_codec.h"
#include "testservice/api_signature.h"
#include "testservice/tunnel_server.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestro;

// Un-scrambling and decoding an own-TCP answer of the given size.
void BM_DecodeTunnelAnswer(benchmark::State& state) {
    const QByteArray scrambled =
        service::scrambleResponse(testservice::jsonTextOfSize(state.range(0)));
    for (auto _ : state) {
        auto result = service::decodeTunnelResult(scrambled);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeTunnelAnswer)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Signing a typical POST body: the common parameters and a few of the request's own.
void BM_SignRequestBody(benchmark::State& state) {
    const auto values = testservice::testSigningValues();
    const core::Json body{{"uid", 1234567},
                          {"token", "3f9a0c1e7b2d4f6a8c0e2b4d6f8a0c1e"},
                          {"node_id", 88},
                          {"app", "brix"},
                          {"version", "1.0.0"},
                          {"lang", "en"},
                          {"platform", "macos"},
                          {"device", "5b1c4f0a9e7d4c3b8a2f1e0d9c8b7a6f"},
                          {"channel", "seo"}};
    for (auto _ : state) {
        core::Json copy = body;
        auto sign = service::signRequest(copy, values, 1700000000000);
        benchmark::DoNotOptimize(sign);
    }
}
BENCHMARK(BM_SignRequestBody);

}  // namespace

BENCHMARK_MAIN();

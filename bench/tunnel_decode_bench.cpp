#include "app/core/base/json.h"
#include "app/service/request_signature.h"
#include "app/service/tunnel_codec.h"
#include "testservice/api_signature.h"
#include "testservice/tunnel_server.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestro;

// The two extremes of a large answer: a node list of many small objects, and one long text.
enum AnswerShape : int { kManySmallObjects = 0, kOneLongString = 1 };

QByteArray answerOfShape(int shape, qsizetype bytes) {
    if (shape == kOneLongString) return testservice::jsonTextOfSize(bytes);
    QByteArray text = "[";
    text.reserve(bytes + 128);
    for (int id = 0; text.size() < bytes; ++id) {
        if (id > 0) text += ',';
        text += R"({"id":)" + QByteArray::number(id) + R"(,"name":"node-)" +
                QByteArray::number(id) + R"(","country":"JP","load":0.42,"vip":false})";
    }
    text += ']';
    return text;
}

void labelShape(benchmark::State& state) {
    state.SetLabel(state.range(0) == kOneLongString ? "one long string" : "many small objects");
    state.SetBytesProcessed(state.iterations() * state.range(1));
}

// Un-scrambling and decoding an own-TCP answer, as the transport does it: the answer's
// bytes are handed over, so they are un-scrambled in place.
void BM_DecodeTunnelAnswer(benchmark::State& state) {
    const QByteArray scrambled =
        service::scrambleResponse(answerOfShape(int(state.range(0)), state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray answer(scrambled.constData(), scrambled.size());  // an unshared copy
        state.ResumeTiming();
        auto result = service::decodeTunnelResult(std::move(answer));
        if (!result.ok()) state.SkipWithError("the answer did not decode");
        benchmark::DoNotOptimize(result);
    }
    labelShape(state);
}

// The floor: the JSON library's own parse of the plain bytes into the same value type.
void BM_ParsePlainAnswer(benchmark::State& state) {
    const QByteArray plain = answerOfShape(int(state.range(0)), state.range(1));
    for (auto _ : state) {
        auto value = core::Json::parse(plain.constData(), plain.constData() + plain.size());
        benchmark::DoNotOptimize(value);
    }
    labelShape(state);
}

void answerSizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"shape", "bytes"});
    for (const int shape : {kManySmallObjects, kOneLongString}) {
        for (const int bytes : {1 << 20, 8 << 20}) bench->Args({shape, bytes});
    }
    bench->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DecodeTunnelAnswer)->Apply(answerSizes);
BENCHMARK(BM_ParsePlainAnswer)->Apply(answerSizes);

// The un-scrambling alone, to tell it from the decoding.
void BM_DescrambleTunnelAnswer(benchmark::State& state) {
    const QByteArray scrambled =
        service::scrambleResponse(testservice::jsonTextOfSize(state.range(0)));
    for (auto _ : state) {
        auto plain = service::descrambleResponse(scrambled);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DescrambleTunnelAnswer)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Signing a typical POST body: the common parameters and a few of the request's own.
void BM_SignRequestBody(benchmark::State& state) {
    const auto values = testservice::testSigningValues();
    const core::Json body{{"uid", 1234567},      {"token", "3f9a0c1e7b2d4f6a8c0e2b4d6f8a0c1e"},
                          {"node_id", 88},       {"app", "brix"},
                          {"version", "1.0.0"},  {"lang", "en"},
                          {"platform", "macos"}, {"device", "5b1c4f0a9e7d4c3b8a2f1e0d9c8b7a6f"},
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

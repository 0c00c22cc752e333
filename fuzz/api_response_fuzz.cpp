// A server answer as the request path turns it into a result map. The first line is the
// status line ("200 OK"), the rest the body, decoded as the HTTP path decodes it.
#include "app/core/base/json.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [statusLine, body] = fuzz::splitHeaderLine(fuzz::inputBytes(data, size));
    const qsizetype space = statusLine.indexOf(' ');
    service::HttpAnswer answer;
    answer.status = statusLine.left(space < 0 ? statusLine.size() : space).toInt();
    answer.reasonPhrase = space < 0 ? QString() : QString::fromUtf8(statusLine.mid(space + 1));
    answer.url = QStringLiteral("https://127.0.0.1/api/v3/echo");
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = service::decodeBody(body, "application/json");

    static service::ApiClient client;
    service::clearApiFreshness(client);
    for (const bool withAnswer : {true, false}) {
        const auto result =
            service::interpretApiResponse(client, service::decodeJsonBody(answer.body).answer, QString(),
                                          true, withAnswer ? &answer : nullptr);
        FUZZ_CHECK(std::holds_alternative<core::Json>(result));
        const core::Json& map = std::get<core::Json>(result);
        FUZZ_CHECK(map.is_object() && (map.contains("data") || map.contains("error")));
        (void)core::dumpJson(map);
    }
    // The own transport hands its decoded answer over without an HTTP answer.
    if (auto parsed = core::parseJson(body)) {
        const auto result = service::interpretApiResponse(
            client, core::Json{{"data", std::move(parsed).value()}}, QString(), true, nullptr);
        FUZZ_CHECK(std::holds_alternative<core::Json>(result));
    }
    return 0;
}

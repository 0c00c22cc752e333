// The chat's answers over the own transport: the decoded record turned into an HTTP
// response, its status, headers and body.
#include "app/core/base/json.h"
#include "app/service/tunnel_codec.h"
#include "app/service/tunnel_http_client.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

// Runs arbitrary bytes through the step that makes an HTTP response of a tunnel result. Bytes that
// parse as JSON become a successful result and the rest a JSON failure carrying them as text, so
// both kinds of result are reached. If a response comes out, its length and header names are
// checked, and its body is read as text and parsed once more.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    service::HttpRequest request;
    request.url = QUrl(QStringLiteral("tcp://127.0.0.1:6370/chat/api/v1/messages?after=1"));
    auto parsed = core::parseJson(bytes);
    const service::TunnelResult result =
        parsed
            ? service::TunnelResult::success(*parsed)
            : service::TunnelResult::failure(service::tunnel_code::kJson, QString::fromUtf8(bytes),
                                             QStringLiteral("FormatException"));
    const auto outcome = service::tunnelToHttpResponse(result, request);
    if (const auto* response = std::get_if<service::HttpResponse>(&outcome)) {
        // The length has to be that of the body handed over, whatever a content-length header in
        // the record claims.
        FUZZ_CHECK(response->contentLength == response->body.size());
        for (auto it = response->headers.cbegin(); it != response->headers.cend(); ++it) {
            FUZZ_CHECK(it.key() == it.key().toLower());
            // The length travels in its own field, so a header of that name must not be left
            // beside it to contradict it.
            FUZZ_CHECK(it.key() != QLatin1String("content-length"));
        }
        const QString text = service::readBodyText(response->body);
        (void)core::parseJson(text);
    }
    if (parsed) (void)service::flattenHeaders(*parsed);
    return 0;
}

/*
 * Turns a request into one JSON object of parameters, from the query for GET and from the body
 * otherwise, and checks a "sign" when one is present.
 */
#include "testservice/request_params.h"

#include "testservice/api_signature.h"
#include "testservice/http_server.h"

namespace kestro::testservice {

core::Json queryPairs(const HttpRequest& request) {
    core::Json pairs = core::Json::object();
    // Decoded here: QUrlQuery keeps "%26" and "%3D" encoded, since they would be delimiters.
    for (const auto& [key, value] : request.query.queryItems(QUrl::FullyEncoded)) {
        // A repeated key keeps its last value. Decoding turns "a%26b" into "a&b" but leaves a "+"
        // as it is.
        pairs[QUrl::fromPercentEncoding(key.toUtf8()).toStdString()] =
            QUrl::fromPercentEncoding(value.toUtf8()).toStdString();
    }
    return pairs;
}

std::optional<core::Json> signedRequestParams(const HttpRequest& request,
                                              const service::SigningValues& signing) {
    if (request.method == "GET") {
        if (request.query.hasQueryItem(QStringLiteral("sign")) &&
            !isSignedQueryValid(QString::fromUtf8(request.target), signing)) {
            return std::nullopt;
        }
        return queryPairs(request);
    }
    auto body = core::parseJson(request.body);
    // A body that is no JSON object counts as no parameters, not as a bad signature.
    if (!body || !body->is_object()) return core::Json::object();
    if (body->contains("sign") && !isSignedMapValid(*body, signing)) return std::nullopt;
    return std::move(body).value();
}

}  // namespace kestro::testservice

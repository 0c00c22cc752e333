// What a peer writes to the helper daemon's socket: a stream of length-prefixed request
// frames, split into requests and dispatched to the protocol as the daemon does, with each
// reply read back the way the host reads it. The first byte picks the size of the chunks
// the stream arrives in.
#include "fuzz/support/fuzz_support.h"
#include "host/helper_wire_codec.h"

using namespace kestro;

namespace {

using host::HelperError;

// Answers every operation at once with values of the types the protocol gives.
class AnsweringHelper : public host::QVNHelperProtocol {
public:
    void exitHelper(Done completion) override { completion(); }
    void resetDNS(std::function<void(bool)> completion) override { completion(true); }
    void getVersion(std::function<void(QString, QString)> completion) override {
        completion(QStringLiteral("1.0.0"), QStringLiteral("1"));
    }
    void access(QString path, std::function<void(bool, QString, QString)> completion) override {
        completion(!path.isEmpty(), path, QString());
    }
    void tunnelInit(QString, QString, QString, QString, QString, QString,
                    Done completion) override {
        completion();
    }
    void getTunnelVersion(QString path, std::function<void(QString)> completion) override {
        completion(path);
    }
    void iosOn(QString, QString, QString, bool, Done completion) override { completion(); }
    void iosOff(QString, Done completion) override { completion(); }
    void getStatus(std::function<void(bool)> completion) override { completion(false); }
    void setHive(QString, QString, QString, QString, QString, QString, QString, QString,
                 Done completion) override {
        completion();
    }
    void setToken(QString, QString, QString, QString, QString, QString, Done completion) override {
        completion();
    }
    void setForce(QString, QString, Done completion) override { completion(); }
    void setRule(QString, QString, Done completion) override { completion(); }
    void setCidrRule(QString, QString, Done completion) override { completion(); }
    void inAppUpdate(QString packagePath, qint32 processId,
                     std::function<void(std::optional<HelperError>)> reply) override {
        if (processId % 2 == 0) return reply(std::nullopt);
        reply(HelperError{QStringLiteral("HelperInstall"), 1, packagePath});
    }
};

void checkReply(const host::HelperRequest& request, const host::HelperReply& reply) {
    host::HelperFrameReader hostSide;
    hostSide.append(host::encodeHelperFrame(host::encodeHelperReply(reply)));
    QString error;
    const auto payload = hostSide.next(&error);
    FUZZ_CHECK(payload.has_value());
    FUZZ_CHECK(host::helperReplyId(*payload) == request.id);
    FUZZ_CHECK(host::decodeHelperReply(*payload, request.operation));
}

void handle(const QByteArray& payload) {
    const auto request = host::decodeHelperRequest(payload);
    FUZZ_CHECK(request.value.has_value() == request.error.isEmpty());
    if (!request) return;
    // What the daemon records of a call.
    QStringList arguments;
    for (const auto& value : request.value->arguments) arguments << value.toString();
    (void)host::helperOperationName(request.value->operation);
    // A decoded request survives the host's encoding unchanged.
    const auto again = host::decodeHelperRequest(host::encodeHelperRequest(*request.value));
    FUZZ_CHECK(again);
    FUZZ_CHECK(again.value->id == request.value->id);
    FUZZ_CHECK(again.value->operation == request.value->operation);
    FUZZ_CHECK(again.value->arguments == request.value->arguments);
    AnsweringHelper helper;
    int replies = 0;
    const host::HelperRequest call = *request.value;
    host::dispatchHelperRequest(helper, call, [&](const host::HelperReply& reply) {
        ++replies;
        checkReply(call, reply);
    });
    FUZZ_CHECK(replies == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArray stream = fuzz::inputBytes(data + 1, size - 1);
    host::HelperFrameReader reader;
    for (qsizetype offset = 0; offset < stream.size() && !reader.failed(); offset += chunk) {
        reader.append(stream.mid(offset, chunk));
        QString error;
        while (auto payload = reader.next(&error)) handle(*payload);
        FUZZ_CHECK(reader.failed() == !error.isEmpty());
    }
    return 0;
}

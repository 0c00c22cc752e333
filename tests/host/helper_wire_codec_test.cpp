/*
 * Checks the helper's wire format from both ends: length-prefixed frames, the JSON requests and
 * replies inside them, and the callback interface on top. The first tests feed the reader and the
 * decoders broken input. The last one carries each client call through encode, frame, decode and
 * dispatch to a fake helper, and the reply back the same way. Nothing leaves the process and no
 * event loop runs, so each callback has to finish inside the call that started it.
 */
#include "host/helper_wire_codec.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace kestro::host {
namespace {

TEST(HelperFrames, SplitAcrossReadsAndRejectBadLengths) {
    const QByteArray stream = encodeHelperFrame("first") + encodeHelperFrame(R"({"id":2})");
    HelperFrameReader reader;
    QString error;
    QList<QByteArray> payloads;
    for (const char byte : stream) {
        // One byte per append puts read boundaries inside the header as well as the payload. A
        // partial frame must give no payload and set no error, so next() is asked after every
        // byte.
        reader.append(QByteArray(1, byte));
        while (auto payload = reader.next(&error)) payloads.append(*payload);
    }
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(payloads, (QList<QByteArray>{"first", R"({"id":2})"}));

    // Zero, one past the limit, and 4294967295, which would read as -1 if the length were taken as
    // a signed 32-bit number.
    for (const quint32 length : {0u, static_cast<quint32>(kMaxHelperFrame) + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        HelperFrameReader bad;
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian<quint32>(length, header.data());
        // A single byte follows the header, so the two large lengths have to be refused from the
        // header itself, without waiting for a body of that size.
        bad.append(header + "x");
        QString badError;
        EXPECT_FALSE(bad.next(&badError));
        EXPECT_FALSE(badError.isEmpty());
        EXPECT_TRUE(bad.failed());
        // After a bad length there is no telling where the next frame starts, so even a
        // well-formed one must not bring the reader back.
        bad.append(encodeHelperFrame("later"));
        EXPECT_FALSE(bad.next(&badError));  // the stream stays unusable
    }
}

TEST(HelperRequests, MalformedOrMistypedRequestsAreRejected) {
    // From the third entry on, the payload is a JSON object with one thing wrong: a missing or
    // negative id, an operation in the wrong case, an argument too few, a number for a text, a
    // text for a boolean, or a process id that does not fit. 4294967296 is 2^32, one more than 32
    // bits can hold.
    const char* cases[] = {
        "not json",
        "[1,2]",
        R"({"op":"getStatus","args":[]})",
        R"({"id":-1,"op":"getStatus","args":[]})",
        R"({"id":1,"op":"GetStatus","args":[]})",
        R"({"id":1,"op":"setForce","args":["/core"]})",
        R"({"id":1,"op":"setForce","args":["/core",1]})",
        R"({"id":1,"op":"iosOn","args":["/core","31","","true"]})",
        R"({"id":1,"op":"inAppUpdate","args":["/tmp/p.pkg",4294967296]})",
        // Past the signed 64-bit range: must not wrap round to a small negative process id.
        R"({"id":1,"op":"inAppUpdate","args":["/tmp/p.pkg",18446744073709551615]})",
    };
    for (const char* payload : cases) {
        SCOPED_TRACE(payload);
        const auto decoded = decodeHelperRequest(payload);
        EXPECT_FALSE(decoded);
        EXPECT_FALSE(decoded.error.isEmpty());
    }
    // Differs from the refused iosOn request only in its id and in true being a boolean, so the
    // type caused that refusal, and the empty third argument is allowed.
    const auto fine = decodeHelperRequest(R"({"id":7,"op":"iosOn","args":["/core","31","",true]})");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine.value->operation, HelperOperation::IosOn);
    EXPECT_EQ(fine.value->arguments.value(3), QVariant(true));
}

TEST(HelperReplies, ValuesMustMatchTheOperation) {
    // A reply carries no operation name, so the caller says which one it asked for and the values
    // are checked against that: getStatus needs a boolean, and getVersion does not accept an empty
    // list.
    EXPECT_FALSE(decodeHelperReply(R"({"id":1,"values":["yes"]})", HelperOperation::GetStatus));
    EXPECT_FALSE(decodeHelperReply(R"({"id":1,"values":[]})", HelperOperation::GetVersion));
    EXPECT_FALSE(decodeHelperReply(R"({"id":1,"error":{}})", HelperOperation::GetStatus));
    const auto status = decodeHelperReply(R"({"id":1,"values":[true]})", HelperOperation::GetStatus);
    ASSERT_TRUE(status);
    EXPECT_EQ(status.value->values, QVariantList{true});
    EXPECT_EQ(helperReplyId(R"({"id":9,"values":[]})"), 9u);
    EXPECT_FALSE(helperReplyId("garbage"));
}

// Records what the daemon side received and answers with fixed values.
class RecordingHelper : public QVNHelperProtocol {
public:
    QStringList seen;
    void exitHelper(Done c) override { seen << "exit"; c(); }
    void resetDNS(std::function<void(bool)> c) override { seen << "resetDNS"; c(true); }
    void getVersion(std::function<void(QString, QString)> c) override { c("1.2", "34"); }
    void access(QString path, std::function<void(bool, QString, QString)> c) override {
        seen << path;
        c(true, "a", "b");
    }
    void tunnelInit(QString p, QString a, QString n, QString b, QString m, QString o, Done c) override {
        // Joining in parameter order makes a swapped or dropped argument change the text. An empty
        // one still shows, as in "/core|31||proxy" from iosOn.
        seen << QStringList{p, a, n, b, m, o}.join('|');
        c();
    }
    void getTunnelVersion(QString, std::function<void(QString)> c) override { c("9.9"); }
    void iosOn(QString p, QString t, QString d, bool proxy, Done c) override {
        seen << QStringList{p, t, d, proxy ? "proxy" : "direct"}.join('|');
        c();
    }
    void iosOff(QString, Done c) override { c(); }
    void getStatus(std::function<void(bool)> c) override { c(true); }
    void setHive(QString p, QString ip, QString port, QString h, QString d, QString u, QString dl,
                 QString v6, Done c) override {
        seen << QStringList{p, ip, port, h, d, u, dl, v6}.join('|');
        c();
    }
    void setToken(QString, QString, QString, QString, QString, QString, Done c) override { c(); }
    void setForce(QString, QString state, Done c) override { seen << state; c(); }
    void setRule(QString, QString, Done c) override { c(); }
    void setCidrRule(QString, QString, Done c) override { c(); }
    void inAppUpdate(QString path, qint32 pid, std::function<void(std::optional<HelperError>)> r) override {
        seen << path + QString::number(pid);
        r(HelperError{"helper", 3, "INSTALL_FAILED"});
    }
};

TEST(HelperWire, EveryOperationRoundTripsThroughFrames) {
    RecordingHelper daemon;
    // Each request goes through the full wire: frame, decode, dispatch, frame, decode.
    HelperRequestSender client([&daemon](HelperRequest request, std::function<void(HelperReply)> onReply) {
        HelperFrameReader toDaemon;
        toDaemon.append(encodeHelperFrame(encodeHelperRequest(request)));
        const auto decoded = decodeHelperRequest(*toDaemon.next(nullptr));
        // A failed ASSERT leaves only this lambda. The reply callback then does not run, and the
        // gap also shows in the comparison of answers.
        ASSERT_TRUE(decoded) << decoded.error.toStdString();
        const auto operation = decoded.value->operation;
        // The inner lambda borrows operation, request and onReply by reference, which holds
        // because RecordingHelper answers before its method returns. A helper that answered later
        // would find them gone.
        dispatchHelperRequest(daemon, *decoded.value, [&](HelperReply reply) {
            HelperFrameReader toClient;
            toClient.append(encodeHelperFrame(encodeHelperReply(reply)));
            const auto back = decodeHelperReply(*toClient.next(nullptr), operation);
            ASSERT_TRUE(back) << back.error.toStdString();
            EXPECT_EQ(back.value->id, request.id);
            onReply(*back.value);
        });
    });

    QStringList answers;
    client.exitHelper([&] { answers << "exited"; });
    client.resetDNS([&](bool done) { answers << (done ? "reset" : "no"); });
    client.getVersion([&](QString v, QString b) { answers << v + "/" + b; });
    client.access("/core", [&](bool ok, QString, QString) { answers << (ok ? "granted" : "refused"); });
    client.tunnelInit("/core", "app", "name", "brand", "model", "os", [&] { answers << "init"; });
    client.getTunnelVersion("/core", [&](QString v) { answers << v; });
    client.iosOn("/core", "31", "", true, [&] { answers << "on"; });
    client.iosOff("/core", [&] { answers << "off"; });
    client.getStatus([&](bool up) { answers << (up ? "up" : "down"); });
    client.setHive("/core", "1.2.3.4", "443", "h", "tls", "6400", "0", "off", [&] { answers << "hive"; });
    client.setToken("/core", "a", "u", "t", "d", "v", [&] { answers << "token"; });
    client.setForce("/core", "on", [&] { answers << "force"; });
    client.setRule("/core", ".*", [&] { answers << "rule"; });
    client.setCidrRule("/core", "10.0.0.0/8", [&] { answers << "cidr"; });
    client.inAppUpdate("/tmp/x/kestro_mac.pkg", -5, [&](std::optional<HelperError> error) {
        answers << (error ? error->description : QStringLiteral("installed"));
    });

    EXPECT_EQ(answers, (QStringList{"exited", "reset", "1.2/34", "granted", "init", "9.9", "on", "off",
                                    "up", "hive", "token", "force", "rule", "cidr", "INSTALL_FAILED"}));
    // Eight entries for fifteen calls, as the other methods of RecordingHelper record nothing.
    EXPECT_EQ(daemon.seen,
              (QStringList{"exit", "resetDNS", "/core", "/core|app|name|brand|model|os",
                           "/core|31||proxy", "/core|1.2.3.4|443|h|tls|6400|0|off", "on",
                           "/tmp/x/kestro_mac.pkg-5"}));
}

}  // namespace
}  // namespace kestro::host

/*
 * Plays a helper on a local socket in a temporary folder and checks what an XpcConnection reports
 * when the answers are malformed. Requests made through the proxy reach ScriptedPeer, which
 * decodes them and writes back bytes the test picked. Replies, errors and handler calls go into
 * one Seen in the order they happen, and each test compares the whole list.
 */
#include "host/system/xpc_connection.h"

#include "host/helper_wire_codec.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace kestro::host {
namespace {

using namespace std::chrono_literals;
using kestro::testing::spinUntil;

// The lock lets callbacks add from a thread other than the one that polls, and all() returns a
// copy, so the comparison needs no lock.
struct Seen {
    std::mutex mutex;
    QStringList events;
    void add(const QString& event) {
        std::lock_guard lock(mutex);
        events << event;
    }
    QStringList all() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// A peer that answers each request with the bytes a test chooses.
struct ScriptedPeer {
    explicit ScriptedPeer(std::function<QByteArray(const HelperRequest&)> answer) {
        server.listen(dir.filePath("peer.sock"));
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this, answer] {
            QLocalSocket* socket = server.nextPendingConnection();
            // One reader for each client, kept alive by the lambda below, so a frame split over
            // two reads is completed by the second.
            auto reader = std::make_shared<HelperFrameReader>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, reader, answer] {
                reader->append(socket->readAll());
                QString error;
                while (auto payload = reader->next(&error)) {
                    if (auto request = decodeHelperRequest(*payload)) {
                        socket->write(answer(*request.value));
                    }
                }
            });
        });
    }
    // Declared before `server` and so destroyed after it: the socket closes before its folder is
    // removed.
    QTemporaryDir dir;
    QLocalServer server;
};

std::shared_ptr<XpcConnection> connectTo(const QString& path, std::shared_ptr<Seen> seen) {
    auto connection = std::make_shared<XpcConnection>(XpcConnectionOptions{path, {::getuid()}, 1s});
    connection->setInvalidationHandler([seen] { seen->add("invalidated"); });
    connection->setInterruptionHandler([seen] { seen->add("interrupted"); });
    connection->resume();
    return connection;
}

TEST(XpcConnection, MalformedAnswersFailTheMessageWithoutHarm) {
    ScriptedPeer peer([](const HelperRequest& request) -> QByteArray {
        if (request.operation == HelperOperation::GetStatus) {
            // A reply for no request, one with the wrong value type, then the real one.
            const QByteArray mistyped =
                encodeHelperReply({request.id, {QVariant(QStringLiteral("x"))}, {}})
                    .replace("\"x\"", "{}");
            // Both frames are well formed, and neither is a usable answer: no request here has id
            // 999, and the other carries an object where getStatus expects a bool. So "error" is
            // expected once and "status" not at all.
            return encodeHelperFrame(R"({"id":999,"values":[true]})") + encodeHelperFrame(mistyped);
        }
        return encodeHelperFrame(encodeHelperReply({request.id, {true}, {}}));
    });
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(peer.dir.filePath("peer.sock"), seen);
    auto proxy = connection->remoteObjectProxy([seen](const QString&) { seen->add("error"); });
    proxy->resetDNS([seen](bool) { seen->add("repaired"); });
    proxy->getStatus([seen](bool) { seen->add("status"); });
    ASSERT_TRUE(spinUntil([&] { return seen->all().size() == 2; }));
    EXPECT_EQ(seen->all(), (QStringList{"repaired", "error"}));
}

TEST(XpcConnection, BrokenFrameBeforeAnyReplyInvalidates) {
    // Sent without encodeHelperFrame, so the framing itself is broken, which costs the connection
    // and not just the one message.
    ScriptedPeer peer([](const HelperRequest&) { return QByteArray("\xff\xff\xff\xff", 4); });
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(peer.dir.filePath("peer.sock"), seen);
    connection->remoteObjectProxy([seen](const QString&) { seen->add("error"); })
        ->getStatus([seen](bool) { seen->add("status"); });
    ASSERT_TRUE(spinUntil([&] { return seen->all().size() == 2; }));
    EXPECT_EQ(seen->all(), (QStringList{"error", "invalidated"}));
}

}  // namespace
}  // namespace kestro::host

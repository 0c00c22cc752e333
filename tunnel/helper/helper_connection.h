#pragma once

#include "host/helper_protocol.h"
#include "host/helper_wire_codec.h"
#include "tunnel/helper/helper_limits.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

class QLocalSocket;

namespace kestro::tunnel {

// One peer's connection: reads its request frames, runs them on its session and writes the
// replies. A peer gets a bounded share of the daemon: a frame must arrive whole within its
// limit once begun, replies left unread may not pile up past theirs, and a broken frame
// ends the connection; a peer past a bound is dropped and the others go on. It deletes
// itself when the peer goes, and `open` turns false then.
class HelperConnection : public QObject {
public:
    HelperConnection(QLocalSocket* socket, std::shared_ptr<host::QVNHelperProtocol> session,
                     std::shared_ptr<std::atomic<bool>> open, const HelperLimits& limits,
                     QObject* parent);
    ~HelperConnection() override;

private:
    void readFrames();
    void send(const host::HelperReply& reply);
    void drop(const QString& why);

    QPointer<QLocalSocket> socket_;
    std::shared_ptr<host::QVNHelperProtocol> session_;
    std::shared_ptr<std::atomic<bool>> open_;
    HelperLimits limits_;
    host::HelperFrameReader reader_;
    qint64 unframed_ = 0;  // bytes read that are not yet a whole frame
    QTimer frameLimit_;
};

}  // namespace kestro::tunnel

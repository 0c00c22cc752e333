#pragma once

#include "app/core/base/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <optional>

namespace kestro::testservice {

// How one probe node answers "GET /system/state".
struct NodeProbeBehaviour {
    enum class Fault {
        None,
        WrongEcho,    // "t" is another name
        NoBlankLine,  // the body follows the header without the blank line
        BadJson,      // the body is not JSON
        CloseAtOnce,  // the node closes without answering
        Silent,       // the node reads the request and never answers
    };
    std::chrono::milliseconds answerAfter{0};  // held back this long
    std::optional<double> delay;               // the answer's "delay"
    core::Json extra = core::Json::object();   // more members ("node_tree", "hostname", ...)
    Fault fault = Fault::None;
};

// Probe nodes on 127.0.0.1: one listener serves many nodes, told apart by the "t" of the
// request. It speaks TLS with the "*.nodes.test" certificate of the test CA, or with the
// certificate for 127.0.0.1 (a wrong name for every node), or no TLS at all.
class NodeProbeServer : public QTcpServer {
    Q_OBJECT
public:
    enum class Transport { Tls, TlsWrongName, Plain };

    explicit NodeProbeServer(Transport transport = Transport::Tls, QObject* parent = nullptr);

    [[nodiscard]] bool start();
    // The behaviour of the node named `host`; other names get the default one.
    void setNode(const QString& host, NodeProbeBehaviour behaviour);
    void setDefault(NodeProbeBehaviour behaviour) { fallback_ = std::move(behaviour); }
    // The request texts received, in order.
    [[nodiscard]] const QList<QByteArray>& requests() const { return requests_; }

    // The answer a node gives to `request` (the whole response text).
    [[nodiscard]] static QByteArray answerFor(const QByteArray& request,
                                              const NodeProbeBehaviour& behaviour);
    // The "t" of a probe request line; empty when there is none.
    [[nodiscard]] static QString echoOf(const QByteArray& request);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket* socket);

    Transport transport_;
    QHash<QString, NodeProbeBehaviour> nodes_;
    NodeProbeBehaviour fallback_;
    QList<QByteArray> requests_;
};

}  // namespace kestro::testservice

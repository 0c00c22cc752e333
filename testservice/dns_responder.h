#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <chrono>
#include <deque>

class QUdpSocket;

namespace kestro::testservice {

// How the DNS responder treats one query.
struct DnsReply {
    enum class Kind {
        Answer,   // a response with the query's id and question, no records
        Garbage,  // a few bytes that are no DNS message
        Silence,  // nothing
    };
    Kind kind = Kind::Answer;
    std::chrono::milliseconds delay{0};
};

// A DNS server on UDP 127.0.0.1: each query takes the next queued reply, or answers at once.
class DnsResponder : public QObject {
    Q_OBJECT
public:
    explicit DnsResponder(QObject* parent = nullptr);
    ~DnsResponder() override;

    [[nodiscard]] bool listen(quint16 port = 0, QString* error = nullptr);
    void close();
    [[nodiscard]] quint16 port() const;

    void queue(DnsReply reply) { replies_.push_back(reply); }
    // Every query received, as sent.
    [[nodiscard]] const QList<QByteArray>& queries() const { return queries_; }

private:
    void readPending();

    QUdpSocket* socket_ = nullptr;
    std::deque<DnsReply> replies_;
    QList<QByteArray> queries_;
};

}  // namespace kestro::testservice

#pragma once

#include <QHostAddress>
#include <QObject>

class QUdpSocket;

namespace kestro::testservice {

// How the STUN responder answers a Binding Request.
enum class StunMode {
    Normal,            // Binding Success with XOR-MAPPED-ADDRESS of the sender
    WrongTransaction,  // the same, for another transaction id
    MappedOnly,        // a success with only the old MAPPED-ADDRESS
    ErrorResponse,     // a Binding Error Response
    Silent,            // no answer
};

// A STUN server on UDP 127.0.0.1 that answers as its mode says.
class StunResponder : public QObject {
    Q_OBJECT
public:
    explicit StunResponder(QObject* parent = nullptr);
    ~StunResponder() override;

    [[nodiscard]] bool listen(quint16 port = 0, QString* error = nullptr);
    void close();
    [[nodiscard]] quint16 port() const;

    void setMode(StunMode mode) { mode_ = mode; }
    // Answers the first `count` requests as silence before following the mode.
    void ignoreFirst(int count) { ignoreFirst_ = count; }
    // The address put in the answer in place of the sender's.
    void setMappedAddress(QHostAddress address, quint16 port);
    [[nodiscard]] int requestCount() const { return requests_; }

private:
    void readPending();

    QUdpSocket* socket_ = nullptr;
    StunMode mode_ = StunMode::Normal;
    int ignoreFirst_ = 0;
    int requests_ = 0;
    QHostAddress mappedAddress_;
    quint16 mappedPort_ = 0;
};

}  // namespace kestro::testservice

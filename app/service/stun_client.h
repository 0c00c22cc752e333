#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace kestro::service {

using std::chrono::milliseconds;

inline constexpr quint16 kDefaultStunPort = 3478;
inline constexpr std::size_t kStunTransactionIdSize = 12;
using StunTransactionId = std::array<quint8, kStunTransactionIdSize>;

// A uniformly random integer in [0, bound).
using RandomSource = std::function<quint32(quint32 bound)>;
[[nodiscard]] RandomSource systemRandomSource();

struct StunLimits {  // tests pass shorter ones
    milliseconds resolve = std::chrono::seconds(5);
    milliseconds attemptBase = milliseconds(700);  // doubled per attempt
    milliseconds attemptCap = milliseconds(5000);
    quint32 attemptJitterMs = 150;  // 0 to 149 ms added
    milliseconds retryBase = milliseconds(200);  // doubled per attempt
    quint32 retryJitterMs = 200;
};

struct StunServer {
    QString host;
    quint16 port = kDefaultStunPort;
    friend bool operator==(const StunServer&, const StunServer&) = default;
};

// "host", "host:port", "[v6]:port": split at the last ":"; a port that is not a number
// gives 3478; one pair of brackets is removed from the host.
[[nodiscard]] StunServer parseStunServer(const QString& text);

struct StunAnswer {
    QHostAddress address;
    quint16 port = 0;
};

struct StunFailure {
    QString message;                     // "Timeout", "Could not resolve STUN server ..."
    std::optional<milliseconds> limit;   // the attempt's limit for a time-out
};

using StunOutcome = std::variant<StunAnswer, StunFailure>;

// One Binding transaction against one server; at most 1 + retries attempts.
struct StunClient {
    QString host;
    quint16 port = kDefaultStunPort;
    bool preferIpv6 = false;
    RandomSource random = systemRandomSource();
    int retries = 1;
    StunLimits limits;
};

[[nodiscard]] QByteArray buildBindingRequest(const StunTransactionId& transactionId);
// The XOR-MAPPED-ADDRESS of a Binding Success Response to our transaction, else none.
[[nodiscard]] std::optional<StunAnswer> parseStunAnswer(const QByteArray& datagram,
                                                        const StunTransactionId& transactionId);

[[nodiscard]] milliseconds stunAttemptTimeout(int attempt, const RandomSource& random,
                                              const StunLimits& limits = {});
[[nodiscard]] milliseconds stunRetryDelay(int attempt, const RandomSource& random,
                                          const StunLimits& limits = {});

QCoro::Task<StunOutcome> stunQuery(StunClient client);
// One attempt from a fresh socket to an already resolved address.
QCoro::Task<StunOutcome> stunAttempt(StunClient client, QHostAddress server, int attempt);

}  // namespace kestro::service

/*
 * Carries start options and JSON messages into the shared simulated tunnel, and asks a STUN server
 * which address it sees for this host. handleAppMessage picks the path by "cmd": setting commands
 * are filtered through kSettingKeys and merged, while "stun" goes through answerStun to
 * stunBindingRequest and back as JSON. That request blocks the calling thread until an answer, a
 * failure or the time limit. The provider holds only its limits; the tunnel's state lives in
 * SimulatedTunnel.
 */
#include "tunnel/extension/packet_tunnel_provider.h"

#include "tunnel/core/simulated_tunnel.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <nlohmann/json.hpp>

namespace kestro::tunnel {

namespace {

using Json = nlohmann::ordered_json;

constexpr quint16 kBindingRequest = 0x0001;
constexpr quint16 kBindingSuccess = 0x0101;
constexpr quint32 kMagicCookie = 0x2112A442;
constexpr quint16 kXorMappedAddress = 0x0020;
constexpr quint16 kMappedAddress = 0x0001;
constexpr int kHeaderSize = 20;

// Option and message keys that become tunnel settings under the same name.
const char* const kSettingKeys[] = {"app", "ip", "port", "hive", "dnsProtocol",
                                    "uploadSpeedLimit", "downloadSpeedLimit", "ipv6Enable",
                                    "uid", "token", "device", "version", "force", "rules",
                                    "cidrRules", "tlsMode", "state"};

// Start options are copied whole, without the key filter that messages go through.
SimulatedTunnel::Settings settingsFrom(const PacketTunnelProvider::Options& options) {
    SimulatedTunnel::Settings settings;
    for (auto it = options.begin(); it != options.end(); ++it) {
        settings[it.key().toStdString()] = it.value().toStdString();
    }
    return settings;
}

// Only listed keys with string values pass; a number such as {"port": 443} is skipped without an
// error.
SimulatedTunnel::Settings settingsFrom(const Json& message) {
    SimulatedTunnel::Settings settings;
    for (const char* key : kSettingKeys) {
        const auto it = message.find(key);
        if (it != message.end() && it->is_string()) settings[key] = it->get<std::string>();
    }
    // The routing state is "state" in messages and "force" in the start options.
    if (const auto it = settings.find("state"); it != settings.end()) {
        // "state" wins when a message carries both names, and it is erased so that the tunnel
        // stores the value under one key.
        settings["force"] = it->second;
        settings.erase(it);
    }
    return settings;
}

QByteArray replyJson(const Json& reply) {
    return QByteArray::fromStdString(reply.dump());
}

// Walks the attributes after the header and returns the first usable address, or an empty text.
// Each attribute is a 2-byte type, a 2-byte length and the value; in an address value, byte 1 is
// the family and the address starts at byte 4.
QString mappedAddress(const QByteArray& packet, const QByteArray& transaction) {
    int offset = kHeaderSize;
    while (offset + 4 <= packet.size()) {
        const auto type = qFromBigEndian<quint16>(packet.constData() + offset);
        const auto length = qFromBigEndian<quint16>(packet.constData() + offset + 2);
        const int value = offset + 4;
        // A length that runs past the packet ends the walk before the value is read.
        if (value + length > packet.size()) break;
        if ((type == kXorMappedAddress || type == kMappedAddress) && length >= 8) {
            const bool xored = type == kXorMappedAddress;
            const auto family = static_cast<quint8>(packet.at(value + 1));
            if (family == 0x01) {
                quint32 address = qFromBigEndian<quint32>(packet.constData() + value + 4);
                // For example, 0xE112A643 ^ 0x2112A442 = 0xC0000201.
                if (xored) address ^= kMagicCookie;
                return QHostAddress(address).toString();
            }
            if (family == 0x02 && length >= 20) {
                Q_IPV6ADDR address;
                for (int i = 0; i < 16; ++i) {
                    quint8 byte = static_cast<quint8>(packet.at(value + 4 + i));
                    if (xored) {
                        // The mask is the cookie followed by the transaction: bytes 0 to 3 use
                        // 0x21, 0x12, 0xA4 and 0x42, and bytes 4 to 15 use transaction bytes 0 to
                        // 11.
                        const quint8 mask = i < 4 ? static_cast<quint8>(kMagicCookie >> (24 - 8 * i))
                                                  : static_cast<quint8>(transaction.at(i - 4));
                        byte ^= mask;
                    }
                    address[i] = byte;
                }
                return QHostAddress(address).toString();
            }
        }
        // Values are padded to four bytes, but the length leaves the padding out: a length of 5
        // advances by 8, and so does a length of 8.
        offset = value + ((length + 3) & ~3);
    }
    return {};
}

}  // namespace

StunOutcome stunBindingRequest(const QString& server, quint16 port, bool preferIpv6,
                               std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    QHostAddress address(server);
    if (address.isNull()) {
        // A name lookup shares the request's time limit.
        QEventLoop loop;
        QHostInfo info;
        bool resolved = false;
        const int lookup = QHostInfo::lookupHost(server, &loop, [&](const QHostInfo& answer) {
            info = answer;
            resolved = true;
            loop.quit();
        });
        // Ends the wait when the limit runs out. The loop is the timer's context, so it cannot
        // fire once the loop is gone.
        QTimer::singleShot(std::chrono::milliseconds(deadline.remainingTime()), &loop,
                           &QEventLoop::quit);
        if (!resolved) loop.exec();
        if (!resolved) {
            // The callback writes to locals by reference, so the lookup is dropped before they go
            // out of scope.
            QHostInfo::abortHostLookup(lookup);
            return {{}, QStringLiteral("STUN server not resolved in time")};
        }
        for (const auto& candidate : info.addresses()) {
            const bool v6 = candidate.protocol() == QAbstractSocket::IPv6Protocol;
            // The first address is a fallback, replaced by the first one of the preferred family.
            // With an IPv4 and then an IPv6 address and preferIpv6 set, the second is used.
            if (address.isNull() || v6 == preferIpv6) address = candidate;
            if (v6 == preferIpv6) break;
        }
    }
    if (address.isNull()) return {{}, QStringLiteral("cannot resolve STUN server")};

    // Random bytes tell the answer to this request from stray or late packets.
    QByteArray transaction(12, Qt::Uninitialized);
    for (auto& byte : transaction) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    QByteArray request(kHeaderSize, '\0');
    // Header layout: type at 0, length at 2, cookie at 4, transaction at 8. The length stays zero
    // because no attributes follow.
    qToBigEndian<quint16>(kBindingRequest, request.data());
    qToBigEndian<quint32>(kMagicCookie, request.data() + 4);
    request.replace(8, 12, transaction);

    QUdpSocket socket;
    if (socket.writeDatagram(request, address, port) != request.size()) {
        return {{}, socket.errorString()};
    }
    // Foreign packets do not extend the wait, since each pass waits only for what is left of the
    // one deadline.
    while (!deadline.hasExpired()) {
        if (!socket.hasPendingDatagrams() &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        while (socket.hasPendingDatagrams()) {
            QByteArray packet(static_cast<int>(socket.pendingDatagramSize()), Qt::Uninitialized);
            socket.readDatagram(packet.data(), packet.size());
            // The size test comes first because the other two read header bytes.
            if (packet.size() < kHeaderSize ||
                qFromBigEndian<quint16>(packet.constData()) != kBindingSuccess ||
                packet.mid(8, 12) != transaction) {
                continue;  // not the answer to our request
            }
            const QString ip = mappedAddress(packet, transaction);
            if (ip.isEmpty()) return {{}, QStringLiteral("no mapped address in STUN answer")};
            return {ip, {}};
        }
    }
    return {{}, QStringLiteral("no STUN answer in time")};
}

PacketTunnelProvider::PacketTunnelProvider(PacketTunnelLimits limits) : limits_(limits) {}

std::optional<QString> PacketTunnelProvider::startTunnel(const Options& options) {
    if (auto error = SimulatedTunnel::shared().start(settingsFrom(options))) {
        return QString::fromStdString(*error);
    }
    return std::nullopt;
}

void PacketTunnelProvider::stopTunnel() {
    SimulatedTunnel::shared().stop();
}

QByteArray PacketTunnelProvider::handleAppMessage(const QByteArray& message) {
    // With exceptions off, bad JSON gives a discarded value, which is no object and so gets the
    // same reply as a list.
    const Json parsed = Json::parse(message.toStdString(), nullptr, false);
    if (!parsed.is_object()) return replyJson({{"error", "malformed message"}});
    const std::string cmd = parsed.value("cmd", std::string());
    if (cmd == "stun") {
        const auto text = [&](const char* key) {
            const auto it = parsed.find(key);
            return it != parsed.end() && it->is_string() ? QString::fromStdString(*it)
                                                         : QString();
        };
        const auto ipv6 = parsed.find("prefer_ipv6");
        return answerStun(text("id"), text("server"), text("port"),
                          ipv6 != parsed.end() && ipv6->is_boolean() && ipv6->get<bool>());
    }
    // The four commands share one path: the keys in the message decide what changes, not the
    // command name.
    if (cmd == "sethive" || cmd == "settoken" || cmd == "setforce" || cmd == "setrule") {
        SimulatedTunnel::shared().update(settingsFrom(parsed));
        return replyJson({{"ok", true}});
    }
    return replyJson({{"error", "unknown command"}});
}

// The id is put in first, so refusals and failures carry it as well as answers do.
QByteArray PacketTunnelProvider::answerStun(const QString& id, const QString& server,
                                            const QString& port, bool preferIpv6) const {
    Json reply = {{"id", id.toStdString()}};
    bool portOk = false;
    const uint number = port.toUInt(&portOk);
    // The range is checked before the cast to 16 bits, which would turn 70000 into 4464.
    if (server.isEmpty() || !portOk || number == 0 || number > 65535) {
        reply["error"] = "invalid STUN server";
        return replyJson(reply);
    }
    const auto outcome =
        stunBindingRequest(server, static_cast<quint16>(number), preferIpv6, limits_.stunAnswer);
    if (outcome.ip.isEmpty()) {
        reply["error"] = outcome.error.toStdString();
    } else {
        reply["ip"] = outcome.ip.toStdString();
    }
    return replyJson(reply);
}

}  // namespace kestro::tunnel

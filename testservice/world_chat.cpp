/*
 * Turns the chat part of a world data file into the history, the agent's reply and the poll
 * interval of the chat service. applyChatWorld checks all three before it calls a setter, so a
 * refused file leaves the chat as it was. chatHistory walks the sessions in order, letting
 * addFiller and then addMessage append to each one, while a single message index and a single key
 * table run through the whole history. Refusals made here name the place first, such as
 * "sessions[1].messages[0]", and then the problem.
 */
#include "testservice/test_service.h"
#include "testservice/world_areas.h"
#include "testservice/world_picture.h"

#include <QHash>

namespace kestro::testservice {

namespace {

const QStringList kChatWorldAuthors = {"customer", "agent", "ai"};
constexpr int kLongestChatFiller = 1000;

// Returns a null value for a missing member or a parent that is no object, so callers treat
// "absent" and "null" alike and can chain lookups. The result refers into `object`, which must
// outlive it.
const core::Json& chatWorldMember(const core::Json& object, const char* key) {
    // Static, because a reference to it is returned.
    static const core::Json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// Returns false so that bool functions can report and leave in one statement; chatHistory, which
// returns an optional, ignores the result and returns nullopt itself.
bool refuseChat(QString* error, const QString& place, const QString& problem) {
    *error = place + QStringLiteral(": ") + problem;
    return false;
}

// A text member that must be there and not be empty.
std::optional<QString> chatWorldText(const core::Json& object, const char* key) {
    const core::Json& value = chatWorldMember(object, key);
    if (!value.is_string() || value.get<std::string>().empty()) return std::nullopt;
    return core::jsonText(value);
}

// The session's filler: {"count": n, "customer": text, "agent": text}, n messages by the
// customer and an agent by turns, "{n}" in a text standing for the turn's number.
bool addFiller(const core::Json& filler, std::vector<ChatHistoryMessage>& messages,
               const QString& place, QString* error) {
    if (filler.is_null()) return true;
    const core::Json& count = chatWorldMember(filler, "count");
    const auto customer = chatWorldText(filler, "customer");
    const auto agent = chatWorldText(filler, "agent");
    // The type test must come first: get<int>() throws on a value that is not a number, and the
    // short circuit keeps it from being reached.
    if (!count.is_number_integer() || count.get<int>() < 1 ||
        count.get<int>() > kLongestChatFiller || !customer || !agent) {
        return refuseChat(error, place,
                          QStringLiteral("needs \"count\" (1 to %1), \"customer\" and \"agent\"")
                              .arg(kLongestChatFiller));
    }
    for (int at = 0; at < count.get<int>(); ++at) {
        const bool byCustomer = at % 2 == 0;
        QString text = byCustomer ? *customer : *agent;
        // Integer division gives both messages of a turn the same number. With a count of 5 the
        // authors are customer, agent, customer, agent, customer and the numbers 1, 1, 2, 2, 3.
        text.replace(QStringLiteral("{n}"), QString::number(at / 2 + 1));
        messages.push_back({byCustomer ? QStringLiteral("customer") : QStringLiteral("agent"),
                            std::move(text), std::nullopt, std::nullopt});
    }
    return true;
}

// One message: {"from", "text", optional "key" (a name other messages quote it by), "quotes"
// (the key of an earlier message) and "picture" ({"name": "….png"} and a drawing)}.
bool addMessage(const core::Json& entry, std::vector<ChatHistoryMessage>& messages,
                QHash<QString, int>& keys, int index, const QString& place, QString* error) {
    const auto from = chatWorldText(entry, "from");
    if (!from || !kChatWorldAuthors.contains(*from)) {
        return refuseChat(error, place, QStringLiteral("\"from\" is not customer, agent or ai"));
    }
    const auto text = chatWorldText(entry, "text");
    if (!text) return refuseChat(error, place, QStringLiteral("no \"text\""));
    ChatHistoryMessage message{*from, *text, std::nullopt, std::nullopt};
    // Only an absent or null member means "no quote"; an empty text or a number is refused, not
    // ignored.
    if (!chatWorldMember(entry, "quotes").is_null()) {
        const auto quoted = chatWorldText(entry, "quotes");
        if (!quoted || !keys.contains(*quoted)) {
            return refuseChat(error, place, QStringLiteral("\"quotes\" names no earlier message"));
        }
        // Stores the quoted message's index in the whole history, not within its session. The
        // table holds only messages already read, so a quote can never point forward.
        message.quotes = keys.value(*quoted);
    }
    if (const core::Json& picture = chatWorldMember(entry, "picture"); !picture.is_null()) {
        const auto name = chatWorldText(picture, "name");
        if (!name || !name->endsWith(QLatin1String(".png"))) {
            return refuseChat(error, place + QStringLiteral(".picture"),
                              QStringLiteral("no \"name\" ending in \".png\""));
        }
        auto png = drawWorldPicture(picture, place + QStringLiteral(".picture"), error);
        if (!png) return false;
        message.picture = ChatHistoryMessage::Picture{*name, std::move(*png)};
    }
    // Handled after "quotes", so a message cannot quote itself. Keys must be unique across all
    // sessions, not just within one.
    if (!chatWorldMember(entry, "key").is_null()) {
        const auto key = chatWorldText(entry, "key");
        if (!key || keys.contains(*key)) {
            return refuseChat(error, place, QStringLiteral("\"key\" is not a name of its own"));
        }
        keys.insert(*key, index);
    }
    messages.push_back(std::move(message));
    return true;
}

std::optional<std::vector<ChatHistorySession>> chatHistory(const core::Json& list, QString* error) {
    std::vector<ChatHistorySession> sessions;
    if (list.is_null()) return sessions;
    if (!list.is_array()) {
        refuseChat(error, QStringLiteral("sessions"), QStringLiteral("not a list"));
        return std::nullopt;
    }
    // Declared outside the loop so that a message can quote one from an earlier session.
    QHash<QString, int> keys;
    int index = 0;  // of the next message in the whole history
    for (std::size_t at = 0; at < list.size(); ++at) {
        const core::Json& entry = list[at];
        const QString place = QStringLiteral("sessions[%1]").arg(at);
        ChatHistorySession session;
        const auto start = chatWorldText(entry, "start");
        session.start = start ? QDateTime::fromString(*start, Qt::ISODate) : QDateTime();
        // A missing start became an invalid time above, so the first test also guards the access
        // to `start` in the second. The "Z" is required because ISO text without a zone would be
        // read as local time.
        if (!session.start.isValid() || !start->endsWith(QLatin1Char('Z'))) {
            refuseChat(error, place, QStringLiteral("no \"start\" time in UTC (\"…Z\")"));
            return std::nullopt;
        }
        if (!chatWorldMember(entry, "ended_by").is_null()) {
            session.endedByType = chatWorldText(entry, "ended_by");
            if (!session.endedByType || !kChatWorldAuthors.contains(*session.endedByType)) {
                refuseChat(error, place,
                           QStringLiteral("\"ended_by\" is not customer, agent or ai"));
                return std::nullopt;
            }
        }
        // With three sessions the first two need "ended_by" and the third may leave it out.
        if (!session.endedByType && at + 1 != list.size()) {
            refuseChat(error, place, QStringLiteral("only the last session may stay open"));
            return std::nullopt;
        }
        // An equal start is refused as well, so start times rise strictly.
        if (!sessions.empty() && session.start <= sessions.back().start) {
            refuseChat(error, place, QStringLiteral("starts before the session above it"));
            return std::nullopt;
        }
        if (!addFiller(chatWorldMember(entry, "filler"), session.messages,
                       place + QStringLiteral(".filler"), error)) {
            return std::nullopt;
        }
        // Filler takes up indexes too: after 4 filler messages in the first session, its first
        // listed message has index 4. Filler gets no key, so it cannot be quoted.
        index += static_cast<int>(session.messages.size());
        const core::Json& messages = chatWorldMember(entry, "messages");
        // An empty list is accepted, for instance in a session made of filler alone, but the
        // member has to be there.
        if (!messages.is_array()) {
            refuseChat(error, place, QStringLiteral("no \"messages\" list"));
            return std::nullopt;
        }
        for (std::size_t m = 0; m < messages.size(); ++m) {
            if (!addMessage(messages[m], session.messages, keys, index++,
                            place + QStringLiteral(".messages[%1]").arg(m), error)) {
                return std::nullopt;
            }
        }
        sessions.push_back(std::move(session));
    }
    return sessions;
}

}  // namespace

// The world's support chat: the sessions and messages every new customer's chat starts with,
// the agent's answer to what a customer sends and the poll interval the service asks for.
bool applyChatWorld(TestService& service, const core::Json& data, QString* error) {
    // A file without "sessions" gives an empty history, which is not an error; only nullopt means
    // refusal.
    auto sessions = chatHistory(chatWorldMember(data, "sessions"), error);
    if (!sessions) return false;
    const core::Json& reply = chatWorldMember(data, "agent_reply");
    if (!reply.is_null() && !reply.is_string()) {
        return refuseChat(error, QStringLiteral("agent_reply"), QStringLiteral("not a text"));
    }
    const core::Json& interval = chatWorldMember(data, "poll_interval");
    if (!interval.is_null() && (!interval.is_number_integer() || interval.get<int>() < 1)) {
        return refuseChat(error, QStringLiteral("poll_interval"),
                          QStringLiteral("not a whole number of seconds above 0"));
    }
    ChatService& chat = service.chat();
    // From here on nothing can be refused. Put any new check above this line, or a bad file could
    // change the chat halfway.
    chat.setNewChatHistory(std::move(*sessions));
    chat.setAgentReply(core::jsonText(reply));
    // Without an interval in the file the chat keeps the one it has, whereas history and reply are
    // set each time.
    if (!interval.is_null()) chat.setPollInterval(interval);
    return true;
}

}  // namespace kestro::testservice

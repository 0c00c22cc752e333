#pragma once

#include "app/core/base/json.h"
#include "testservice/http_server.h"
#include "testservice/multipart_form.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace kestro::testservice {

class TunnelServer;

enum class ChatEndpoint {
    Token,
    Connect,
    History,
    Poll,
    Sessions,
    Send,
    EndSession,
    File,
    Unknown
};

// One request as the chat service received it, whatever road it came by.
struct ChatCall {
    QString mount;  // "direct", "proxy" or "tunnel"
    ChatEndpoint endpoint = ChatEndpoint::Unknown;
    QByteArray method;
    QString path;                          // below the chat base: "/api/v1/users/connect"
    QList<QPair<QString, QString>> query;  // decoded, in the order sent
    HeaderList headers;                    // in the order sent
    QByteArray body;
    std::optional<core::Json> json;  // the body, when it is JSON
    QList<FormPart> form;            // the parts, when the body is multipart
    QString origin;                  // the mount's https address, "" on the own transport

    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    [[nodiscard]] std::optional<QString> queryValue(const QString& name) const;
    // The names of the query pairs, in order.
    [[nodiscard]] QStringList queryNames() const;
};

// An answer before it is put on a road.
struct ChatAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::chrono::milliseconds delay{0};
};

// What the next calls of one endpoint get instead of (or after) their real answer.
struct ChatFault {
    int times = 1;
    std::optional<ChatAnswer> answer;    // replaces the answer
    std::chrono::milliseconds delay{0};  // holds the answer back this long

    // 401 {"code": "UNAUTHORIZED", ...}.
    static ChatFault unauthorized(int times = 1);
    // `status` with {"code", "message", "details"}.
    static ChatFault serverError(int status, QString code, QString message,
                                 core::Json details = core::Json::object());
    static ChatFault plainText(int status, QByteArray text);
    static ChatFault emptyBody(int status = 200);
    static ChatFault invalidJson();
    static ChatFault delayed(std::chrono::milliseconds delay);
    static ChatFault withAnswer(int status, QByteArray body,
                                QByteArray contentType = "application/json");
};

// One message of the history a new customer's chat starts with.
struct ChatHistoryMessage {
    QString authorType;  // "customer", "agent" or "ai"
    QString content;
    // The message it answers, by its place in the whole history (all sessions, oldest first).
    std::optional<int> quotes;
    struct Picture {
        QString fileName;
        QByteArray png;
    };
    std::optional<Picture> picture;  // one image attachment
};

// One session of that history; its messages are a minute apart from `start`.
struct ChatHistorySession {
    QDateTime start;
    std::optional<QString> endedByType;  // none: still open (only the last may be)
    std::vector<ChatHistoryMessage> messages;
};

// The chat service on 127.0.0.1: customer tokens, one chat per customer with its sessions
// and messages, long polls, JSON and multipart sends. It answers the same below its own base
// and below the API servers' "/proxy/parlo", over HTTPS and the own transport, and keeps a
// log of every call with its headers.
class ChatService {
public:
    ChatService();

    // Serves every path at or below `prefix` of `server`; calls are logged under `mount`.
    void mountOn(HttpServer& server, const QString& prefix, const QString& mount);
    void mountOn(TunnelServer& server, const QString& prefix);

    // Answers one call (logging it first).
    [[nodiscard]] ChatAnswer handle(ChatCall call);

    void addFault(ChatEndpoint endpoint, ChatFault fault);
    void setTokenLifetime(std::chrono::seconds lifetime) { tokenLifetime_ = lifetime; }
    // A poll with nothing new is held this long before it is answered.
    void setPollHold(std::chrono::milliseconds hold) { pollHold_ = hold; }
    // The policy's "poll_interval" (null: the answers carry no policy).
    void setPollInterval(core::Json value) { pollInterval_ = std::move(value); }
    // Tokens issued so far stop being accepted.
    void revokeTokens() { tokens_.clear(); }
    // A message by an agent in the current session of every chat.
    void addAgentMessage(const QString& content);
    // The next poll carries a row without "chat_id" between its messages.
    void addBadPollRow() { badPollRows_ += 1; }
    // The next `times` answers (history pages and polls) that carry message `id` send it
    // without its "chat_id", as a server that wrote the row badly would.
    void breakMessage(qint64 id, int times = 1) { brokenMessages_[id] += times; }
    // After each customer message, an agent's reply ("Reply to: " and the text) that the next
    // poll brings.
    void setScriptedReplies(bool on) { scriptedReplies_ = on; }
    // After each customer message, this reply by an agent, which the next poll brings ("": no
    // reply). Scripted replies take its place while they are on.
    void setAgentReply(QString reply) { agentReply_ = std::move(reply); }
    // Each chat made from now on for a customer seen for the first time starts with these
    // sessions and messages (none: an empty chat). A poll without a cursor does not bring that
    // history again: the history pages do.
    void setNewChatHistory(std::vector<ChatHistorySession> sessions) {
        newChatHistory_ = std::move(sessions);
    }
    // The agent ends the current session of every chat and a new one begins.
    void startNewSession();
    // Marks the message deleted; the next poll brings it again whatever its cursor.
    void deleteMessage(qint64 id);
    // A chat with a history, made before `sub` first connects: one session per count, each
    // with that many messages (customer and agent by turns, "s<session> m<n>"), all sessions
    // ended by the agent but the last, which stays open when `lastActive`. Returns the
    // session ids, oldest first.
    QList<qint64> scriptChat(const QString& sub, const QList<int>& messagesPerSession,
                             bool lastActive = true);

    [[nodiscard]] const QList<ChatCall>& calls() const { return calls_; }
    [[nodiscard]] QList<ChatCall> callsTo(ChatEndpoint endpoint) const;
    [[nodiscard]] int hits(ChatEndpoint endpoint) const;
    void clearCalls() { calls_.clear(); }
    [[nodiscard]] QStringList issuedTokens() const { return issued_; }
    // The chat id of the first customer that connected; 0 before.
    [[nodiscard]] qint64 firstChatId() const;

private:
    struct Session {
        qint64 id = 0;
        QDateTime createdAt;
        bool active = true;
        std::optional<QDateTime> endedAt;
        std::optional<QString> endedByType;
    };
    struct Chat {
        qint64 id = 0;
        QString sub;
        std::vector<Session> sessions;
        std::vector<core::Json> messages;  // in id order
        qint64 historyEnd = 0;             // the last message id of the history it began with
    };

    ChatAnswer answerFor(const ChatCall& call);
    ChatAnswer serveFile(const ChatCall& call) const;
    void addScriptedReplies(Chat& chat);
    ChatAnswer issueToken(const ChatCall& call);
    ChatAnswer connect(const ChatCall& call);
    ChatAnswer history(const ChatCall& call, Chat& chat);
    ChatAnswer poll(const ChatCall& call, Chat& chat);
    ChatAnswer sessions(const Chat& chat) const;
    ChatAnswer send(const ChatCall& call, Chat& chat);
    ChatAnswer endSession(Chat& chat);
    std::optional<ChatAnswer> refuseUnauthorized(const ChatCall& call) const;
    Chat* chatOf(const ChatCall& call);
    Session& openSession(Chat& chat);
    core::Json newMessage(Chat& chat, const QString& authorType, std::optional<QString> content);
    core::Json messageIn(const Chat& chat, qint64 sessionId, const QString& authorType,
                         std::optional<QString> content, const QDateTime& at);
    core::Json attachmentOf(const core::Json& message, const QString& fileName, QByteArray data,
                            QByteArray contentType, const QString& origin);
    void addNewChatHistory(Chat& chat, const QString& origin);
    core::Json sessionJson(const Chat& chat, const Session& session) const;
    // The row as the next answer sends it (broken while breakMessage asks).
    core::Json answerRow(const core::Json& message);

    std::chrono::seconds tokenLifetime_ = std::chrono::hours(1);
    std::chrono::milliseconds pollHold_{0};
    core::Json pollInterval_ = 5;
    std::map<QString, QDateTime> tokens_;  // token -> expiry
    QStringList issued_;
    std::vector<Chat> chats_;
    std::map<ChatEndpoint, std::deque<ChatFault>> faults_;
    QList<ChatCall> calls_;
    qint64 nextChatId_ = 1001;
    qint64 nextSessionId_ = 501;
    qint64 nextMessageId_ = 1;
    qint64 nextAttachmentId_ = 1;
    struct StoredFile {
        QByteArray data;
        QByteArray contentType;
    };
    std::map<qint64, StoredFile> files_;  // uploaded files by attachment id
    bool scriptedReplies_ = false;
    QString agentReply_;
    std::vector<ChatHistorySession> newChatHistory_;
    std::map<qint64, std::vector<QString>> repliesDue_;  // by chat id, for the next poll
    int badPollRows_ = 0;
    std::map<qint64, int> brokenMessages_;  // message id -> answers still to break it in
    QList<qint64> changedMessages_;  // sent again by the next poll
};

// A call from an HTTPS request below `prefix`, and from an own-transport message.
[[nodiscard]] ChatCall chatCallOf(const HttpRequest& request, const QString& prefix,
                                  const QString& mount);

}  // namespace kestro::testservice

/*
 * Answers a chat client's requests from state held in memory: issued tokens, chats with their
 * sessions and messages, and stored files. Requests from an HTTP server or a tunnel server are
 * both turned into a ChatCall, which handle() records and then answers from a queued ChatFault or
 * through answerFor(). A client first takes a token, then connects to get its chat, and uses that
 * chat's id to send, poll, page through history or end the session. The owner shapes the outcome
 * with faults, scripted chats and agent messages. Message ids come from one rising counter, which
 * the poll cursor depends on.
 */
#include "testservice/chat_service.h"

#include "testservice/tunnel_server.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace kestro::testservice {

namespace {

using core::Json;

const QString kChatTokenPath = QStringLiteral("/api/v1/client/customers/token");
const QString kChatConnectPath = QStringLiteral("/api/v1/users/connect");
// The chat id and the action follow this prefix, as in /api/v1/users/chats/12/poll.
const QString kChatChatsPath = QStringLiteral("/api/v1/users/chats/");

// The token request's headers and body members in the order the service wants them.
const QList<QByteArray> kChatTokenHeaderOrder = {"Content-Type", "X-Parlo-Client-Id",
                                                 "X-Parlo-SDK-Version"};
const QStringList kChatTokenMemberOrder = {"token",  "external_id", "login_state", "name",
                                           "device", "platform",    "brand"};
// The other listed members, name, device and brand, may be left out, but their place is checked
// when they are given.
const QStringList kChatTokenRequiredMembers = {"token", "external_id", "login_state", "platform"};
const QStringList kChatLoginStates = {"logged_out", "guest", "logged_in"};

ChatAnswer chatJsonAnswer(int status, const Json& value) {
    return ChatAnswer{status, core::dumpJson(value).toUtf8()};
}

ChatAnswer chatErrorAnswer(int status, const char* code, const QString& message) {
    return chatJsonAnswer(status, {{"code", code}, {"message", core::toStd(message)}});
}

// Converts to UTC first, so the text ends in Z whatever zone the time was in: 14:00 at +02:00
// becomes 12:00:00.000Z.
std::string chatTimeText(const QDateTime& time) {
    return core::toStd(time.toUTC().toString(Qt::ISODateWithMs));
}

Json chatTimeOrNull(const std::optional<QDateTime>& time) {
    return time ? Json(chatTimeText(*time)) : Json(nullptr);
}

Json chatTextOrNull(const std::optional<QString>& text) {
    return text ? Json(core::toStd(*text)) : Json(nullptr);
}

// "image", "video" or "file" by the name's extension, as the chat service files uploads.
std::string chatFileTypeOf(const QString& name) {
    const QString extension = name.section(QLatin1Char('.'), -1).toLower();
    static const QStringList kImages = {"jpg", "jpeg", "png", "gif", "webp"};
    static const QStringList kVideos = {"mp4", "mov", "avi", "mkv", "webm"};
    // Without a dot, section() returns the whole name, so a file called just "png" would pass for
    // an image if this test were missing.
    if (!name.contains(QLatin1Char('.'))) return "file";
    if (kImages.contains(extension)) return "image";
    if (kVideos.contains(extension)) return "video";
    return "file";
}

// Sorts a call by method and by the path left after the mount prefix. A known path with the wrong
// method is Unknown, which answerFor() turns into a 404. The chat id is not checked here; chatOf()
// does that later.
ChatEndpoint chatEndpointOf(const QByteArray& method, const QString& path) {
    if (path.startsWith(QLatin1String("/files/")) && method == "GET") return ChatEndpoint::File;
    if (path == kChatTokenPath)
        return method == "POST" ? ChatEndpoint::Token : ChatEndpoint::Unknown;
    if (path == kChatConnectPath) {
        return method == "POST" ? ChatEndpoint::Connect : ChatEndpoint::Unknown;
    }
    if (!path.startsWith(kChatChatsPath)) return ChatEndpoint::Unknown;
    // Takes what follows the chat id: "12/messages" gives "messages", while "12/messages/5" gives
    // "messages/5", which matches no action and ends as Unknown.
    const QString tail = path.mid(kChatChatsPath.size()).section(QLatin1Char('/'), 1);
    if (tail == QLatin1String("messages")) {
        if (method == "GET") return ChatEndpoint::History;
        if (method == "POST") return ChatEndpoint::Send;
    }
    if (tail == QLatin1String("poll") && method == "GET") return ChatEndpoint::Poll;
    if (tail == QLatin1String("sessions") && method == "GET") return ChatEndpoint::Sessions;
    if (tail == QLatin1String("end-session") && method == "POST") return ChatEndpoint::EndSession;
    return ChatEndpoint::Unknown;
}

// Keeps the pairs in the order sent, duplicates included. The text is split before it is decoded,
// so an encoded & or = stays inside its value. An item without = gets an empty value, and "a=b=c"
// gives "a" with "b=c".
QList<QPair<QString, QString>> chatDecodedQuery(const QString& query) {
    QList<QPair<QString, QString>> pairs;
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const auto decode = [](QString text) {
            // The plus signs must become spaces before percent decoding; the other way round, a
            // plus sent as %2B would turn into a space too.
            return QUrl::fromPercentEncoding(
                text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
        };
        pairs.append({decode(item.section(QLatin1Char('='), 0, 0)),
                      decode(item.section(QLatin1Char('='), 1))});
    }
    return pairs;
}

// Fills either call.form or call.json, trying multipart first. It needs the headers and the body
// to be in place already, because the form parser reads Content-Type. A body that is neither
// leaves both unset, and the endpoint methods that need a body then answer 400.
void readChatBody(ChatCall& call) {
    if (call.body.isEmpty()) return;
    if (auto parts = parseMultipartForm(call.header("Content-Type"), call.body)) {
        call.form = std::move(*parts);
        return;
    }
    if (auto parsed = core::parseJson(call.body)) call.json = std::move(*parsed);
}

// Whether the names in `present` that `order` lists come in its order.
bool chatMembersInOrder(const QStringList& present, const QStringList& order) {
    qsizetype last = -1;
    for (const QString& name : present) {
        const qsizetype at = order.indexOf(name);
        // Names that the order does not list may stand anywhere. For the token members, token (0),
        // platform (5), brand (6) passes, while platform (5) followed by name (3) fails.
        if (at < 0) continue;
        if (at < last) return false;
        last = at;
    }
    return true;
}

// Skips file parts, so an upload whose field has the same name is not read as text. A missing
// field gives nullopt, which the caller can tell from a field sent empty.
std::optional<QString> chatFormField(const ChatCall& call, const QString& name) {
    for (const auto& part : call.form) {
        if (!part.isFile() && part.name == name) return QString::fromUtf8(part.data);
    }
    return std::nullopt;
}

// Puts an HTTP style answer into one JSON reply with status, headers and data. A body that does
// not parse, such as the one from ChatFault::invalidJson(), travels as a JSON string in "data"; an
// empty body leaves "data" out.
TunnelAnswer chatTunnelAnswerOf(const ChatAnswer& answer) {
    Json reply{{"status", answer.status},
               {"headers", {{"content-type", answer.contentType.toStdString()}}}};
    if (!answer.body.isEmpty()) {
        auto parsed = core::parseJson(answer.body);
        reply["data"] = parsed ? std::move(*parsed) : Json(answer.body.toStdString());
    }
    TunnelAnswer tunnel = TunnelAnswer::ofJson(std::move(reply));
    tunnel.delay = answer.delay;
    return tunnel;
}

// Builds the same kind of ChatCall that chatCallOf() builds for HTTP, so the service itself need
// not know how a call came in. The origin is not set here, unlike in mountOn() for HTTP.
ChatCall chatCallOfTunnel(const TunnelRequest& request, const QString& prefix) {
    ChatCall call;
    call.mount = QStringLiteral("tunnel");
    // Upper case is needed because chatEndpointOf() compares with "GET" and "POST" exactly.
    call.method =
        core::jsonString(request.message, "method", QStringLiteral("GET")).toUtf8().toUpper();
    const QString target = request.path.mid(prefix.size());
    call.path = target.section(QLatin1Char('?'), 0, 0);
    call.query = chatDecodedQuery(target.section(QLatin1Char('?'), 1));
    const auto headers = request.message.find("headers");
    if (headers != request.message.end() && headers->is_object()) {
        for (const auto& [name, value] : headers->items()) {
            call.headers.append({QByteArray::fromStdString(name), core::jsonText(value).toUtf8()});
        }
    }
    // The data is written back to JSON text so that readChatBody() handles it like an HTTP body.
    // An empty object counts as no body, which leaves call.json unset.
    if (request.data.is_object() && !request.data.empty()) {
        call.body = core::dumpJson(request.data).toUtf8();
    }
    readChatBody(call);
    call.endpoint = chatEndpointOf(call.method, call.path);
    return call;
}

}  // namespace

// Returns the first match whatever its case. A missing header and an empty one both give an empty
// array.
QByteArray ChatCall::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Returns the first pair with exactly this name, so a repeated name has no effect. nullopt means
// the name was not sent, which differs from an empty value.
std::optional<QString> ChatCall::queryValue(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

QStringList ChatCall::queryNames() const {
    QStringList names;
    for (const auto& pair : query) names << pair.first;
    return names;
}

// The fault stays at the head of its queue until handle() has used it for this many calls.
ChatFault ChatFault::unauthorized(int times) {
    ChatFault fault;
    fault.times = times;
    fault.answer = chatErrorAnswer(401, "UNAUTHORIZED", QStringLiteral("token rejected"));
    return fault;
}

ChatFault ChatFault::serverError(int status, QString code, QString message, core::Json details) {
    ChatFault fault;
    fault.answer = chatJsonAnswer(status, {{"code", core::toStd(code)},
                                           {"message", core::toStd(message)},
                                           {"details", std::move(details)}});
    return fault;
}

ChatFault ChatFault::plainText(int status, QByteArray text) {
    return withAnswer(status, std::move(text), "text/plain");
}

ChatFault ChatFault::emptyBody(int status) { return withAnswer(status, {}); }

// Leaves the array and the object unclosed under status 200, so the client has to notice the
// failure while parsing and not by the status.
ChatFault ChatFault::invalidJson() { return withAnswer(200, "{\"data\": [1, 2"); }

// Sets no answer, so handle() still lets the service do its work and just adds the delay to the
// result.
ChatFault ChatFault::delayed(std::chrono::milliseconds delay) {
    ChatFault fault;
    fault.delay = delay;
    return fault;
}

ChatFault ChatFault::withAnswer(int status, QByteArray body, QByteArray contentType) {
    ChatFault fault;
    fault.answer = ChatAnswer{status, std::move(body), std::move(contentType)};
    return fault;
}

ChatCall chatCallOf(const HttpRequest& request, const QString& prefix, const QString& mount) {
    ChatCall call;
    call.mount = mount;
    call.method = request.method;
    call.path = request.path.mid(prefix.size());
    // A request for the bare prefix becomes "/", which gives the 404 message a path to show.
    if (call.path.isEmpty()) call.path = QStringLiteral("/");
    const QByteArray target = request.target;
    const qsizetype mark = target.indexOf('?');
    // Decodes the raw target instead of using the parsed query, so that chatDecodedQuery() applies
    // the same rules, plus signs included, to HTTP and tunnel calls.
    if (mark >= 0) call.query = chatDecodedQuery(QString::fromUtf8(target.mid(mark + 1)));
    call.headers = request.headers;
    call.body = request.body;
    // The headers and the body must be set before this call, and the method and the path before
    // the next one.
    readChatBody(call);
    call.endpoint = chatEndpointOf(call.method, call.path);
    return call;
}

ChatService::ChatService() = default;

void ChatService::mountOn(HttpServer& server, const QString& prefix, const QString& mount) {
    // The handler keeps `this` and a reference to the server, so both must live as long as the
    // route can be called.
    server.routeUnder(prefix, [this, &server, prefix, mount](const HttpRequest& request) {
        ChatCall call = chatCallOf(request, prefix, mount);
        // Asked for at each request, not at mounting. With the prefix added, the file URLs made
        // from it lead back to this mount, where serveFile() sees the path from /files/ on.
        call.origin = server.baseUrl().toString() + prefix;
        const ChatAnswer answer = handle(std::move(call));
        return HttpAnswer{
            answer.status, answer.body, {{"Content-Type", answer.contentType}}, answer.delay};
    });
}

void ChatService::mountOn(TunnelServer& server, const QString& prefix) {
    server.routeUnder(prefix, [this, prefix](const TunnelRequest& request) {
        return chatTunnelAnswerOf(handle(chatCallOfTunnel(request, prefix)));
    });
}

// The one way into the service for HTTP and tunnel calls. Only the fault at the head of the
// endpoint's queue applies; without one, answerFor() gives the regular answer.
ChatAnswer ChatService::handle(ChatCall call) {
    // Recorded before anything can refuse the call, so callsTo() and hits() also count the calls
    // that get an error or a fault.
    calls_.append(call);
    auto& queued = faults_[call.endpoint];
    if (queued.empty()) return answerFor(call);
    ChatFault& fault = queued.front();
    // A fault with its own answer replaces the service's work: a faulted Send stores no message
    // and a faulted Token issues no token.
    ChatAnswer answer = fault.answer ? *fault.answer : answerFor(call);
    // Added, not assigned, so that the hold of an empty poll is kept.
    answer.delay += fault.delay;
    // Comes last because pop_front() destroys the object that `fault` refers to. With times at 2,
    // the first call lowers it to 1 and keeps it, the second lowers it to 0 and drops it, and the
    // third call meets the next fault or the regular answer.
    if (--fault.times <= 0) queued.pop_front();
    return answer;
}

// Faults for one endpoint queue up and take effect in the order they were added; other endpoints
// are not affected.
void ChatService::addFault(ChatEndpoint endpoint, ChatFault fault) {
    faults_[endpoint].push_back(std::move(fault));
}

QList<ChatCall> ChatService::callsTo(ChatEndpoint endpoint) const {
    QList<ChatCall> matching;
    for (const auto& call : calls_) {
        if (call.endpoint == endpoint) matching.append(call);
    }
    return matching;
}

int ChatService::hits(ChatEndpoint endpoint) const {
    return static_cast<int>(callsTo(endpoint).size());
}

// The 0 stands for no chat yet.
qint64 ChatService::firstChatId() const { return chats_.empty() ? 0 : chats_.front().id; }

// The order of the checks matters. Unknown routes get their 404 even without a token, and Token
// and File are served before the bearer check. Connect needs a token but no chat, since it is what
// creates one. The remaining endpoints need both, with the chat id taken from the path.
ChatAnswer ChatService::answerFor(const ChatCall& call) {
    if (call.endpoint == ChatEndpoint::Unknown) {
        return chatErrorAnswer(404, "NOT_FOUND", QStringLiteral("no chat route ") + call.path);
    }
    if (call.endpoint == ChatEndpoint::Token) return issueToken(call);
    if (call.endpoint == ChatEndpoint::File) return serveFile(call);
    if (auto refused = refuseUnauthorized(call)) return *refused;
    if (call.endpoint == ChatEndpoint::Connect) return connect(call);
    Chat* chat = chatOf(call);
    if (!chat) return chatErrorAnswer(404, "CHAT_NOT_FOUND", QStringLiteral("no such chat"));
    switch (call.endpoint) {
        case ChatEndpoint::History:
            return history(call, *chat);
        case ChatEndpoint::Poll:
            return poll(call, *chat);
        case ChatEndpoint::Sessions:
            return sessions(*chat);
        case ChatEndpoint::Send:
            return send(call, *chat);
        case ChatEndpoint::EndSession:
            return endSession(*chat);
        default:
            return chatErrorAnswer(404, "NOT_FOUND", call.path);
    }
}

// Checks the headers, then the body, and answers 400 at the first thing that does not fit; a token
// is made once all checks have passed. The message names the header or member at fault where there
// is one.
ChatAnswer ChatService::issueToken(const ChatCall& call) {
    QStringList headerNames;
    for (const auto& [name, value] : call.headers) headerNames << QString::fromLatin1(name);
    // `last` is the position of the wanted header found before. Other headers may stand in
    // between: positions 1, 4 and 5 pass, while 4, 1 and 5 fail at the second header because 1 is
    // below 4.
    qsizetype last = -1;
    for (const QByteArray& wanted : kChatTokenHeaderOrder) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < headerNames.size(); ++i) {
            // The loop runs on after a match, so the last position counts when a header is
            // repeated.
            if (headerNames[i].compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0) at = i;
        }
        if (at < 0 || at < last) {
            return chatErrorAnswer(
                400, "BAD_REQUEST",
                QStringLiteral("header missing or out of order: ") + QLatin1String(wanted));
        }
        last = at;
    }
    if (!call.json || !call.json->is_object()) {
        return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("the body is not a JSON object"));
    }
    QStringList members;
    for (const auto& [name, value] : call.json->items()) {
        // This holds for members outside the known list too: a number or a null anywhere in the
        // body is refused.
        if (!value.is_string()) {
            return chatErrorAnswer(400, "BAD_REQUEST",
                                   QStringLiteral("not a text: ") + core::fromStd(name));
        }
        members << core::fromStd(name);
    }
    for (const QString& required : kChatTokenRequiredMembers) {
        if (!members.contains(required)) {
            return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("missing: ") + required);
        }
    }
    if (!chatMembersInOrder(members, kChatTokenMemberOrder)) {
        return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("members out of order"));
    }
    if (!kChatLoginStates.contains(core::jsonString(*call.json, "login_state"))) {
        return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("unknown login_state"));
    }
    // Numbered by the count of tokens issued before: the first is chat-token-1, and after two the
    // next is chat-token-3. Earlier tokens stay in tokens_ and remain good until their own expiry.
    const QString token = QStringLiteral("chat-token-%1").arg(issued_.size() + 1);
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(tokenLifetime_.count());
    tokens_[token] = expires;
    issued_ << token;
    return chatJsonAnswer(200,
                          {{"token", core::toStd(token)}, {"expires_at", chatTimeText(expires)}});
}

// Returns the refusal to send, or nullopt when the call may go on. The comparison with "Bearer "
// is case sensitive.
std::optional<ChatAnswer> ChatService::refuseUnauthorized(const ChatCall& call) const {
    const QByteArray authorization = call.header("Authorization");
    if (!authorization.startsWith("Bearer ")) {
        return chatErrorAnswer(401, "UNAUTHORIZED", QStringLiteral("no bearer token"));
    }
    // Skips the 7 characters of "Bearer ".
    const auto it = tokens_.find(QString::fromUtf8(authorization.mid(7)));
    // A token is already invalid at the very moment it expires, so with a lifetime of 0 a fresh
    // token is refused.
    if (it == tokens_.end() || it->second <= QDateTime::currentDateTimeUtc()) {
        return chatErrorAnswer(401, "UNAUTHORIZED", QStringLiteral("invalid or expired token"));
    }
    return std::nullopt;
}

// Reads the id between the prefix and the next slash, 12 in /api/v1/users/chats/12/poll. An id
// that is not a number and an unknown one both give null, which answerFor() reports as
// CHAT_NOT_FOUND. The pointer leads into chats_ and is meant for the current call.
ChatService::Chat* ChatService::chatOf(const ChatCall& call) {
    bool ok = false;
    const qint64 id =
        call.path.mid(kChatChatsPath.size()).section(QLatin1Char('/'), 0, 0).toLongLong(&ok);
    if (!ok) return nullptr;
    const auto it = std::find_if(chats_.begin(), chats_.end(),
                                 [id](const Chat& chat) { return chat.id == id; });
    return it == chats_.end() ? nullptr : &*it;
}

// Returns the last session if it is still active and otherwise starts a new one. This is how a
// chat goes on after its session has ended: the next connect or new message gets a fresh session.
// Session ids come from one counter shared by the chats.
ChatService::Session& ChatService::openSession(Chat& chat) {
    if (chat.sessions.empty() || !chat.sessions.back().active) {
        chat.sessions.push_back({nextSessionId_++, QDateTime::currentDateTimeUtc(), true, {}, {}});
    }
    return chat.sessions.back();
}

// Finds the chat by the "sub" member, or creates it together with the configured past history.
// Connecting again with the same sub therefore returns the same chat id, and the same session
// while that one is active.
ChatAnswer ChatService::connect(const ChatCall& call) {
    const Json body = call.json.value_or(Json());
    const QString sub = core::jsonString(body, "sub");
    if (!body.is_object() || sub.isEmpty() ||
        !kChatLoginStates.contains(core::jsonString(body, "login_state")) ||
        !body.contains("metadata") || !body["metadata"].is_object()) {
        return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("malformed connect body"));
    }
    auto it = std::find_if(chats_.begin(), chats_.end(),
                           [&sub](const Chat& chat) { return chat.sub == sub; });
    if (it == chats_.end()) {
        chats_.push_back({nextChatId_++, sub, {}, {}});
        // Looked up again because push_back() may have invalidated the old iterator.
        it = chats_.end() - 1;
        addNewChatHistory(*it, call.origin);
    }
    // Must be worked out before openSession(), which leaves the last session active and would make
    // this false each time. A new chat whose history ends in an open session reports false.
    const bool isNew = it->sessions.empty() || !it->sessions.back().active;
    const Session& session = openSession(*it);
    Json data{{"chat_id", it->id},
              {"is_new_session", isNew},
              {"session_id", session.id},
              {"has_older_sessions", it->sessions.size() > 1}};
    // The policy is left out, not sent as null, when no interval is configured. poll() does the
    // same.
    if (!pollInterval_.is_null()) data["policy"] = {{"poll_interval", pollInterval_}};
    return chatJsonAnswer(200, {{"data", std::move(data)}});
}

// Answers one page of one session's messages. Without a limit the page holds the whole session,
// and without a page number it is the first. A missing or unreadable session_id gives 400, while
// an unknown one gives an empty list.
ChatAnswer ChatService::history(const ChatCall& call, Chat& chat) {
    bool ok = false;
    const qint64 sessionId =
        call.queryValue(QStringLiteral("session_id")).value_or(QString()).toLongLong(&ok);
    if (!ok) return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("session_id is required"));
    std::vector<Json> rows;
    for (const auto& message : chat.messages) {
        if (message["chat_session_id"] == sessionId) rows.push_back(message);
    }
    const int page = call.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
    const int limit =
        call.queryValue(QStringLiteral("limit")).value_or(QString::number(rows.size())).toInt();
    // Pages count back from the newest message; each page is in id order.
    Json data = Json::array();
    // A page or limit that is not a number reads as 0 and gives an empty list, as does the default
    // limit of a session without messages.
    if (page >= 1 && limit >= 1) {
        // With 5 rows and limit 2, page 1 ends at 5 and takes rows 3 and 4, page 2 takes 1 and 2,
        // page 3 ends at 1 and takes row 0, and page 4 ends at -1 and takes nothing.
        const qint64 end = static_cast<qint64>(rows.size()) - qint64(page - 1) * limit;
        for (qint64 i = std::max<qint64>(0, end - limit); i < end; ++i)
            data.push_back(answerRow(rows[i]));
    }
    return chatJsonAnswer(200, {{"data", std::move(data)}});
}

// Answers the messages the client does not have yet, the session's state and the cursor for the
// next poll.
ChatAnswer ChatService::poll(const ChatCall& call, Chat& chat) {
    // Must come first, so that a reply due from an earlier send goes out in this very answer.
    addScriptedReplies(chat);
    const auto after = call.queryValue(QStringLiteral("after_cursor"));
    const auto sessionText = call.queryValue(QStringLiteral("session_id"));
    Json rows = Json::array();
    for (const auto& message : chat.messages) {
        const qint64 id = message["id"].get<qint64>();
        // With a cursor of 14, ids from 15 up are sent and session_id is ignored. Without one, ids
        // above historyEnd are sent, limited to session_id if it is given. Changed messages are
        // sent again whatever their id, because the cursor has already passed them.
        const bool wanted =
            (after ? id > after->toLongLong()
                   : id > chat.historyEnd && (!sessionText || message["chat_session_id"] ==
                                                                  sessionText->toLongLong())) ||
            changedMessages_.contains(id);
        if (wanted) rows.push_back(answerRow(message));
    }
    // Emptied so that a deletion is not sent again in later polls.
    changedMessages_.clear();
    // Taken before the malformed rows go in and before `rows` is moved away, so a poll that
    // carries nothing but malformed rows is still held.
    const bool nothingNew = rows.empty();
    // Puts rows that have just an id and a time among the good ones; with 4 rows the first goes in
    // before index 2. They use up message ids but are not stored, so they do not show in the
    // history or move the cursor. One poll uses up the whole count.
    for (; badPollRows_ > 0; --badPollRows_) {
        const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2);
        rows.insert(middle, Json{{"id", nextMessageId_++},
                                 {"created_at", chatTimeText(QDateTime::currentDateTimeUtc())}});
    }
    const qint64 cursor = chat.messages.empty() ? after.value_or(QStringLiteral("0")).toLongLong()
                                                : chat.messages.back()["id"].get<qint64>();
    // Relies on the chat having at least one session, which connect() sees to.
    const Session& current = chat.sessions.back();
    // The larger value wins so that the cursor does not go back: with a last message id of 9 and a
    // client cursor of 12, the answer says 12.
    Json data{{"messages", std::move(rows)},
              {"session", sessionJson(chat, current)},
              {"cursor", std::max(cursor, after.value_or(QStringLiteral("0")).toLongLong())}};
    // The poll names the session by session_id, while sessions() drops that member and keeps id.
    data["session"].erase("id");
    if (!pollInterval_.is_null()) data["policy"] = {{"poll_interval", pollInterval_}};
    ChatAnswer answer = chatJsonAnswer(200, {{"data", std::move(data)}});
    // Imitates a long poll by delaying the empty answer. The answer is already built, so a message
    // that arrives during the hold goes out with the next poll.
    if (nothingNew) answer.delay = pollHold_;
    return answer;
}

ChatAnswer ChatService::sessions(const Chat& chat) const {
    Json data = Json::array();
    for (const auto& session : chat.sessions) {
        Json row = sessionJson(chat, session);
        row.erase("session_id");
        data.push_back(std::move(row));
    }
    return chatJsonAnswer(200, {{"data", std::move(data)}});
}

// Takes a form or a JSON object and stores the customer's message in the chat's open session. In
// JSON, content must be present but may be null; a form may leave it out. Both need a client_id,
// which comes back in the answer so the client can match it to what it sent.
ChatAnswer ChatService::send(const ChatCall& call, Chat& chat) {
    std::optional<QString> content;
    QString clientId;
    std::optional<qint64> replyTo;
    if (!call.form.isEmpty()) {
        content = chatFormField(call, QStringLiteral("content"));
        clientId = chatFormField(call, QStringLiteral("client_id")).value_or(QString());
        if (const auto reply = chatFormField(call, QStringLiteral("reply_to_message_id"))) {
            replyTo = reply->toLongLong();
        }
    } else if (call.json && call.json->is_object()) {
        const Json& body = *call.json;
        if (!body.contains("content") ||
            (!body["content"].is_null() && !body["content"].is_string())) {
            return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("content must be given"));
        }
        if (body["content"].is_string()) content = core::jsonString(body, "content");
        clientId = core::jsonString(body, "client_id");
        if (body.contains("reply_to_message_id")) {
            if (!body["reply_to_message_id"].is_number_integer()) {
                return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("reply_to_message_id"));
            }
            replyTo = body["reply_to_message_id"].get<qint64>();
        }
    } else {
        return chatErrorAnswer(400, "BAD_REQUEST",
                               QStringLiteral("the body is neither JSON nor a form"));
    }
    if (clientId.isEmpty()) return chatErrorAnswer(400, "BAD_REQUEST", QStringLiteral("client_id"));

    // Done after the last refusal, because it uses up a message id and may open a session.
    Json message = newMessage(chat, QStringLiteral("customer"), content);
    message["client_id"] = core::toStd(clientId);
    // An id that is not in this chat is still stored as reply_to_message_id, just without the
    // reply_to summary. The summary is a copy, so later changes to the quoted message do not reach
    // it.
    if (replyTo) {
        message["reply_to_message_id"] = *replyTo;
        for (const auto& earlier : chat.messages) {
            if (earlier["id"] != *replyTo) continue;
            message["reply_to"] = {{"id", *replyTo},
                                   {"chat_session_id", earlier["chat_session_id"]},
                                   {"created_at", earlier["created_at"]},
                                   {"author_type", earlier["author_type"]},
                                   {"content", earlier["content"]}};
        }
    }
    Json attachments = Json::array();
    for (const auto& part : call.form) {
        if (!part.isFile()) continue;
        // Comes after newMessage() because an attachment carries the message's id and time.
        attachments.push_back(
            attachmentOf(message, *part.fileName, part.data, part.contentType, call.origin));
    }
    if (!attachments.empty()) message["attachments"] = std::move(attachments);
    // Copied, not moved, because the answer below still needs the message.
    chat.messages.push_back(message);
    // Replies wait in repliesDue_ until the chat is polled. Scripted replies take precedence over
    // agentReply_, and a message without content is answered with "Reply to: a file".
    if (scriptedReplies_)
        repliesDue_[chat.id].push_back(QStringLiteral("Reply to: ") +
                                       content.value_or(QStringLiteral("a file")));
    else if (!agentReply_.isEmpty())
        repliesDue_[chat.id].push_back(agentReply_);
    return chatJsonAnswer(201, {{"data", message}});
}

// Ending a session that has already ended changes nothing and gets the same answer, so the first
// end time stays. The chat must have a session.
ChatAnswer ChatService::endSession(Chat& chat) {
    Session& session = chat.sessions.back();
    if (session.active) {
        session.active = false;
        session.endedAt = QDateTime::currentDateTimeUtc();
        session.endedByType = QStringLiteral("customer");
    }
    return chatJsonAnswer(200, {{"data", {{"session_id", session.id}, {"is_active", false}}}});
}

// Turns the waiting replies into agent messages, in the order they were queued. Their ids are
// drawn here, so they lie above those of messages made earlier, and erasing the entry keeps them
// from being added twice.
void ChatService::addScriptedReplies(Chat& chat) {
    auto due = repliesDue_.find(chat.id);
    if (due == repliesDue_.end()) return;
    for (const auto& reply : due->second)
        chat.messages.push_back(newMessage(chat, QStringLiteral("agent"), reply));
    repliesDue_.erase(due);
}

ChatAnswer ChatService::serveFile(const ChatCall& call) const {
    bool ok = false;
    // What follows /files/ must be a number to its end, so /files/3/x is a 404 like an unknown id.
    const qint64 id = call.path.mid(QStringLiteral("/files/").size()).toLongLong(&ok);
    const auto file = ok ? files_.find(id) : files_.end();
    if (file == files_.end())
        return chatErrorAnswer(404, "NOT_FOUND", QStringLiteral("no such file"));
    ChatAnswer answer;
    answer.body = file->second.data;
    answer.contentType = file->second.contentType.isEmpty() ? QByteArray("application/octet-stream")
                                                            : file->second.contentType;
    return answer;
}

// Returns the message as an answer shows it. For an id in brokenMessages_, chat_id is left out as
// many times as the count says: with 2, the first two answers that include the message lack it and
// the third is whole. The stored message is not touched, since the member is removed from a copy.
core::Json ChatService::answerRow(const core::Json& message) {
    const auto broken = brokenMessages_.find(message["id"].get<qint64>());
    if (broken == brokenMessages_.end() || broken->second <= 0) return message;
    --broken->second;
    core::Json row = message;
    row.erase("chat_id");
    return row;
}

// Each chat gets a message of its own with its own id, and a new session if its last one has
// ended.
void ChatService::addAgentMessage(const QString& content) {
    for (auto& chat : chats_)
        chat.messages.push_back(newMessage(chat, QStringLiteral("agent"), content));
}

// Marks the message and leaves it in place, so the history still lists it with deleted_at. Noting
// the id in changedMessages_ makes poll() send it again although the cursor is past it. An unknown
// id does nothing.
void ChatService::deleteMessage(qint64 id) {
    for (auto& chat : chats_) {
        for (auto& message : chat.messages) {
            if (message["id"].get<qint64>() != id) continue;
            message["deleted_at"] = chatTimeText(QDateTime::currentDateTimeUtc());
            changedMessages_.push_back(id);
        }
    }
}

// Ends the current session as the agent and opens the next one. Chats that have had no session yet
// are skipped.
void ChatService::startNewSession() {
    for (auto& chat : chats_) {
        if (chat.sessions.empty()) continue;
        Session& session = chat.sessions.back();
        if (session.active) {
            session.active = false;
            session.endedAt = QDateTime::currentDateTimeUtc();
            session.endedByType = QStringLiteral("agent");
        }
        // Adds a session because the last one is no longer active at this point.
        openSession(chat);
    }
}

// Creates a chat with past sessions, one for each count in messagesPerSession, and returns the
// session ids, oldest first. A later connect() with the same sub can then find it. lastActive
// decides whether the last session is left open.
QList<qint64> ChatService::scriptChat(const QString& sub, const QList<int>& messagesPerSession,
                                      bool lastActive) {
    chats_.push_back({nextChatId_++, sub, {}, {}});
    Chat& chat = chats_.back();
    QList<qint64> ids;
    // Sessions start a day apart: with two counts, the first starts two days ago and the second
    // one day ago.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-messagesPerSession.size());
    for (qsizetype at = 0; at < messagesPerSession.size(); ++at) {
        const qint64 id = nextSessionId_++;
        // Added as active because newMessage() writes to the last active session; if it were
        // closed already, the first message would open another one. It is closed after its
        // messages are in.
        chat.sessions.push_back({id, start.addDays(at), true, {}, {}});
        ids << id;
        for (int n = 1; n <= messagesPerSession[at]; ++n) {
            // Odd messages come from the customer and even ones from the agent, with texts such as
            // "s4 m1" for the first message of session 4.
            const bool byCustomer = n % 2 == 1;
            chat.messages.push_back(
                newMessage(chat, byCustomer ? QStringLiteral("customer") : QStringLiteral("agent"),
                           QStringLiteral("s%1 m%2").arg(id).arg(n)));
        }
        const bool last = at + 1 == messagesPerSession.size();
        if (!last || !lastActive) {
            Session& session = chat.sessions.back();
            session.active = false;
            session.endedAt = start.addDays(at).addSecs(3600);
            session.endedByType = QStringLiteral("agent");
        }
    }
    return ids;
}

// Makes a message in the chat's open session, opening one if needed, but does not store it; the
// caller adds it to chat.messages.
Json ChatService::newMessage(Chat& chat, const QString& authorType,
                             std::optional<QString> content) {
    const qint64 sessionId = openSession(chat).id;
    return messageIn(chat, sessionId, authorType, std::move(content),
                     QDateTime::currentDateTimeUtc());
}

// Takes the next message id at once, so ids rise in the order of creation. Messages must be stored
// in that order too, because poll() reads its cursor from the last one. Missing content becomes
// null, and the attachments start as an empty list.
Json ChatService::messageIn(const Chat& chat, qint64 sessionId, const QString& authorType,
                            std::optional<QString> content, const QDateTime& at) {
    return Json{{"id", nextMessageId_++},
                {"chat_id", chat.id},
                {"chat_session_id", sessionId},
                {"author_type", core::toStd(authorType)},
                {"author_id", authorType == QLatin1String("customer") ? 1 : 7},
                {"content", chatTextOrNull(content)},
                {"created_at", chatTimeText(at)},
                {"attachments", Json::array()}};
}

// Stores the file and returns the JSON that describes it. For id 3 the URL is the origin followed
// by /files/3, the path serveFile() looks up.
Json ChatService::attachmentOf(const Json& message, const QString& fileName, QByteArray data,
                               QByteArray contentType, const QString& origin) {
    const qint64 id = nextAttachmentId_++;
    // Read before the data is moved into files_.
    const qsizetype size = data.size();
    files_[id] = StoredFile{std::move(data), std::move(contentType)};
    return Json{{"id", id},
                {"message_id", message["id"]},
                {"file_type", chatFileTypeOf(fileName)},
                {"file_url", core::toStd(origin) + "/files/" + std::to_string(id)},
                {"file_name", core::toStd(fileName)},
                {"file_size", size},
                {"created_at", message["created_at"]}};
}

// Writes the configured past sessions into a new chat. connect() calls it before openSession(), so
// a history that ends in an open session is carried on, and one that ends in a closed session is
// followed by a new one.
void ChatService::addNewChatHistory(Chat& chat, const QString& origin) {
    std::vector<qint64> ids;  // of the history's messages, oldest first
    for (const ChatHistorySession& past : newChatHistory_) {
        const qint64 sessionId = nextSessionId_++;
        const auto count = static_cast<qint64>(past.messages.size());
        Session session{sessionId, past.start, !past.endedByType, {}, past.endedByType};
        // Messages are a minute apart, so three of them lie at 0, 60 and 120 seconds and the
        // session ends at 180, after the last.
        if (past.endedByType) session.endedAt = past.start.addSecs(60 * count);
        chat.sessions.push_back(std::move(session));
        for (qint64 at = 0; at < count; ++at) {
            const ChatHistoryMessage& line = past.messages[static_cast<std::size_t>(at)];
            Json message = messageIn(chat, sessionId, line.authorType, line.content,
                                     past.start.addSecs(60 * at));
            // The quoted number counts the history's messages from 0 across sessions. `ids` holds
            // just the messages already added, so a quote of the message itself or of a later one
            // is left out; a negative number becomes huge in the cast and fails the same test.
            const std::size_t quoted = line.quotes ? static_cast<std::size_t>(*line.quotes) : 0;
            if (line.quotes && quoted < ids.size()) {
                const Json* earlier = nullptr;
                for (const auto& held : chat.messages) {
                    if (held["id"] == ids[quoted]) earlier = &held;
                }
                if (earlier) {
                    message["reply_to_message_id"] = ids[quoted];
                    message["reply_to"] = {{"id", ids[quoted]},
                                           {"chat_session_id", (*earlier)["chat_session_id"]},
                                           {"created_at", (*earlier)["created_at"]},
                                           {"author_type", (*earlier)["author_type"]},
                                           {"content", (*earlier)["content"]}};
                }
            }
            if (line.picture) {
                message["attachments"].push_back(attachmentOf(
                    message, line.picture->fileName, line.picture->png, "image/png", origin));
            }
            // The id must be read before the message is moved on the next line.
            ids.push_back(message["id"].get<qint64>());
            chat.messages.push_back(std::move(message));
        }
    }
    // Lets a poll without a cursor skip this history. With no history messages the mark stays as
    // it was.
    if (!ids.empty()) chat.historyEnd = ids.back();
}

// Carries the id under both names, and poll() and sessions() each remove the one their answer does
// not use. The end time and who ended the session are null until they are set.
Json ChatService::sessionJson(const Chat& chat, const Session& session) const {
    return Json{{"id", session.id},
                {"session_id", session.id},
                {"chat_id", chat.id},
                {"created_at", chatTimeText(session.createdAt)},
                {"is_active", session.active},
                {"ended_at", chatTimeOrNull(session.endedAt)},
                {"ended_by_type", chatTextOrNull(session.endedByType)}};
}

}  // namespace kestro::testservice

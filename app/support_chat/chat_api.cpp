/*
 * Builds and sends the chat service's HTTP calls. Each public request method forwards to a free
 * coroutine that holds the shared options, builds its request and returns either the decoded
 * answer or the first error met. The JSON calls pass a request builder to authorizedChatRequest,
 * which applies the request time limit. Uploads with files take another road: they fetch the token
 * themselves, start a multipart upload, then wait for the body to be sent and for the answer under
 * two separate limits.
 */
#include "app/support_chat/chat_api.h"

#include "app/service/multipart_upload.h"

#include <QFileInfo>
#include <QUrl>

namespace kestro::support_chat {

namespace {

using ChatApiOptionsPtr = std::shared_ptr<const ChatClientOptions>;

const QString kChatFilesField = QStringLiteral("files");

// A query value as a form component: percent-encoded, a space as "+".
QString chatFormComponent(const QString& value) {
    // The space is kept out of the encoding so that it can become "+" afterwards. A real "+" has
    // already turned into "%2B" by then, so the two stay distinct: "a b+c" becomes "a b%2Bc" and
    // then "a+b%2Bc".
    return QString::fromLatin1(QUrl::toPercentEncoding(value, " "))
        .replace(QLatin1Char(' '), QLatin1Char('+'));
}

using ChatQuery = QList<QPair<QString, QString>>;

QUrl chatAddress(const ChatClientOptions& options, const QString& path,
                 const ChatQuery& query = {}) {
    // Names and values are encoded before joining, so an "&" or "=" inside a value cannot split a
    // pair. Pairs keep the order of the list, and an empty list adds no "?". Path "/chats/7/poll"
    // with after_cursor 12 gives the base followed by "/chats/7/poll?after_cursor=12".
    QString text = chatApiBase(options) + path;
    QStringList pairs;
    for (const auto& [name, value] : query)
        pairs << chatFormComponent(name) + QLatin1Char('=') + chatFormComponent(value);
    if (!pairs.isEmpty()) text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    return QUrl(text);
}

QString chatPath(qint64 chatId, const char* tail) {
    // The tail must bring its own leading slash: 7 and "/poll" give "/chats/7/poll".
    return QStringLiteral("/chats/") + QString::number(chatId) + QLatin1String(tail);
}

service::HttpRequest chatRequest(const char* method, QUrl url, const core::Json* body = nullptr) {
    service::HttpRequest request;
    request.method = QLatin1String(method);
    request.url = std::move(url);
    // The body is serialized here, so the pointer needs to stay valid only for this call. A null
    // pointer leaves the request's body untouched.
    if (body) request.body = core::dumpJson(*body).toUtf8();
    return request;
}

QCoro::Task<core::Json> chatConnectMetadata(ChatApiOptionsPtr options) {
    core::Json metadata = core::Json::object();
    if (!options->metadata) co_return metadata;
    try {
        // Awaited tasks in this file are first put into named locals, because g++ 12 can destroy
        // an awaited temporary twice. Keep that form when adding calls.
        auto providing = options->metadata();
        auto provided = co_await providing;
        // Anything but a non-empty object is ignored, so "metadata" in the connect body is always
        // an object, at the least {}.
        if (provided && provided->is_object() && !provided->empty())
            metadata = std::move(*provided);
    } catch (...) {
        // A provider that fails leaves the metadata empty; the connect still goes out.
    }
    co_return metadata;
}

QCoro::Task<ChatResult<ChatConnectResult>> chatApiConnect(ChatApiOptionsPtr options) {
    auto gathering = chatConnectMetadata(options);
    // The metadata is gathered once, before the request and outside its time limit; a request
    // built again carries the same values.
    const core::Json metadata = co_await gathering;
    // A builder is passed instead of a finished request, so the request can be made afresh if it
    // has to be sent again. It captures by value and thus depends on nothing in the caller. The
    // other JSON calls below follow the same pattern.
    auto build = [options, metadata] {
        const auto& user = options->user;
        const core::Json body{{"sub", core::toStd(user.sub)},
                              {"login_state", core::toStd(loginStateWireValue(user.loginState))},
                              {"name", core::toStd(user.name)},
                              {"email", core::toStd(user.email)},
                              {"metadata", metadata}};
        return chatRequest("POST", chatAddress(*options, QStringLiteral("/connect")), &body);
    };
    auto sending = authorizedChatRequest(options, build, options->requestTimeout);
    const auto response = co_await sending;
    if (!response) co_return response.error();
    co_return decodeChatResponse(*response, chatConnectResultFromJson);
}

QCoro::Task<ChatResult<void>> chatApiSendMessage(ChatApiOptionsPtr options, qint64 chatId,
                                                 std::optional<QString> content, QString clientId,
                                                 std::optional<qint64> replyTo) {
    // Missing content is sent as an explicit null, while a missing reply target is left out of the
    // body altogether.
    core::Json body{{"content", content ? core::Json(core::toStd(*content)) : core::Json()},
                    {"client_id", core::toStd(clientId)}};
    if (replyTo) body["reply_to_message_id"] = *replyTo;
    auto build = [options, chatId, body] {
        return chatRequest("POST", chatAddress(*options, chatPath(chatId, "/messages")), &body);
    };
    auto sending = authorizedChatRequest(options, build, options->requestTimeout);
    const auto response = co_await sending;
    if (!response) co_return response.error();
    // Only success or failure is reported here; nothing from the answer's body is handed back.
    co_return checkChatResponse(*response);
}

QCoro::Task<ChatResult<void>> chatUploadBodySent(std::shared_ptr<service::MultipartUpload> upload) {
    auto waiting = service::waitUntilBodySent(upload);
    const auto failure = co_await waiting;
    // waitUntilBodySent yields a value only on failure, so an empty result means the whole body
    // went out. The failure is mapped through chatResultOf, whose error is read without a further
    // check, so each failure value has to map to an error there.
    if (!failure) co_return ChatResult<void>();
    co_return chatResultOf(*failure).error();
}

QCoro::Task<ChatResult<ChatResponse>> chatUploadAnswer(
    std::shared_ptr<service::MultipartUpload> upload) {
    auto waiting = service::waitForUploadAnswer(upload);
    auto outcome = co_await waiting;
    // The HTTP status is not judged here; chatApiSendWithFiles does that with checkChatResponse
    // once the answer has arrived within its limit.
    co_return chatResultOf(std::move(outcome));
}

service::MultipartRequest chatUploadRequest(const ChatClientOptions& options, const QString& token,
                                            qint64 chatId, const QString& clientId,
                                            const QStringList& paths, std::optional<qint64> replyTo,
                                            const std::optional<QString>& content) {
    service::MultipartRequest request;
    request.url = chatAddress(options, chatPath(chatId, "/messages"));
    request.headers = chatHeaders(token, options.language, false);
    // Content is trimmed here, unlike in chatApiSendMessage, and a blank text counts as none: "
    // hi " is sent as "hi", while "   " leaves the field out.
    const QString trimmed = content ? content->trimmed() : QString();
    if (!trimmed.isEmpty()) request.fields.append({QStringLiteral("content"), trimmed});
    request.fields.append({QStringLiteral("client_id"), clientId});
    if (replyTo) {
        request.fields.append({QStringLiteral("reply_to_message_id"), QString::number(*replyTo)});
    }
    // Each file becomes a part of its own under the same field name, in the order of the paths.
    // The part's file name is only the last path component, so "/tmp/a/photo.png" is named
    // "photo.png", while path keeps the full location.
    for (const QString& path : paths) {
        service::MultipartFilePart file;
        file.fieldName = kChatFilesField;
        file.fileName = QFileInfo(path).fileName();
        file.path = path;
        request.files.append(std::move(file));
    }
    return request;
}

QCoro::Task<ChatResult<void>> chatApiSendWithFiles(ChatApiOptionsPtr options, ChatApiLimits limits,
                                                   qint64 chatId, QString clientId,
                                                   QStringList paths, std::optional<qint64> replyTo,
                                                   std::optional<QString> content) {
    // Both are used directly below: the client is dereferenced and the token source is called, so
    // either one missing must end the call first.
    if (!options->httpClient || !options->token) {
        co_return ChatError::state(QStringLiteral("The chat has no HTTP client or token source"));
    }
    auto fetching = options->token();
    const auto token = co_await fetching;
    if (!token) co_return token.error();
    auto started = service::tunnelClientUpload(
        *options->httpClient,
        chatUploadRequest(*options, *token, chatId, clientId, paths, replyTo, content));
    if (!started) {
        const auto& error = started.error();
        // A file problem is told apart from the rest, so the caller can distinguish a bad
        // attachment from a connection failure. Every other start error counts as a network error.
        co_return error.code == service::multipart_code::kFile ? ChatError::file(error.message)
                                                               : ChatError::network(error.message);
    }
    const std::shared_ptr<service::MultipartUpload> upload = *started;
    // Sending and answering have a limit each, so a slow upload does not eat into the time allowed
    // for the answer. The order matters: the answer is awaited only after the body has gone out.
    // If either wait fails, the upload is aborted before the error is returned.
    auto sending = runUploadRequest(chatUploadBodySent(upload), limits.uploadSend);
    const auto sent = co_await sending;
    if (!sent) {
        upload->abort();
        co_return sent.error();
    }
    auto reading = runChatRequest(chatUploadAnswer(upload), limits.uploadAnswer);
    const auto answer = co_await reading;
    if (!answer) {
        upload->abort();
        co_return answer.error();
    }
    co_return checkChatResponse(*answer);
}

QCoro::Task<ChatResult<ChatMessagePage>> chatApiFetchMessages(ChatApiOptionsPtr options,
                                                                 qint64 chatId, QString sessionId,
                                                                 std::optional<int> page,
                                                                 std::optional<int> limit) {
    // The session is always named; page and limit are added only when given, which leaves their
    // defaults to the server.
    ChatQuery query{{QStringLiteral("session_id"), sessionId}};
    if (page) query.append({QStringLiteral("page"), QString::number(*page)});
    if (limit) query.append({QStringLiteral("limit"), QString::number(*limit)});
    auto build = [options, chatId, query] {
        return chatRequest("GET", chatAddress(*options, chatPath(chatId, "/messages"), query));
    };
    auto sending = authorizedChatRequest(options, build, options->requestTimeout);
    const auto response = co_await sending;
    if (!response) co_return response.error();
    co_return decodeChatResponse(*response, chatMessagePageFromJson);
}

QCoro::Task<ChatResult<ChatPollResult>> chatApiPoll(ChatApiOptionsPtr options, qint64 chatId,
                                                    std::optional<qint64> cursor,
                                                    std::optional<QString> sessionId) {
    ChatQuery query;
    // The cursor wins over the session: with cursor 12 and a session id, only "after_cursor=12" is
    // sent. With neither, the poll goes out without a query.
    if (cursor) {
        query.append({QStringLiteral("after_cursor"), QString::number(*cursor)});
    } else if (sessionId) {
        query.append({QStringLiteral("session_id"), *sessionId});
    }
    auto build = [options, chatId, query] {
        return chatRequest("GET", chatAddress(*options, chatPath(chatId, "/poll"), query));
    };
    auto sending = authorizedChatRequest(options, build, options->requestTimeout);
    const auto response = co_await sending;
    if (!response) co_return response.error();
    co_return decodeChatResponse(*response, chatPollResultFromJson);
}

QCoro::Task<ChatResult<QList<ChatSession>>> chatApiFetchSessions(ChatApiOptionsPtr options,
                                                                 qint64 chatId) {
    auto build = [options, chatId] {
        return chatRequest("GET", chatAddress(*options, chatPath(chatId, "/sessions")));
    };
    auto sending = authorizedChatRequest(options, build, options->requestTimeout);
    const auto response = co_await sending;
    if (!response) co_return response.error();
    co_return decodeChatResponse(*response, chatSessionListFromJson);
}

QCoro::Task<ChatResult<void>> chatApiEndSession(ChatApiOptionsPtr options, qint64 chatId) {
    auto build = [options, chatId] {
        // This POST has no body; the chat id in the path is all that it names.
        return chatRequest("POST", chatAddress(*options, chatPath(chatId, "/end-session")));
    };
    auto sending = authorizedChatRequest(options, build, options->requestTimeout);
    const auto response = co_await sending;
    if (!response) co_return response.error();
    co_return checkChatResponse(*response);
}

}  // namespace

QString chatApiBase(const ChatClientOptions& options) {
    // The callback is asked on each use, and the builders call it while making a request, so a
    // base that changes applies to the next request built. Without a callback the base is empty
    // and an address is just its path.
    return options.apiBase ? options.apiBase() : QString();
}

ChatApi::ChatApi(ChatClientOptions options, ChatApiLimits limits)
    : options_(std::make_shared<const ChatClientOptions>(std::move(options))), limits_(limits) {}

QCoro::Task<ChatResult<ChatConnectResult>> ChatApi::apiConnect() const {
    // This and the methods below are plain functions, not coroutines: the free coroutine gets its
    // own copies of the options pointer and arguments. Making one of them a coroutine would put
    // `this` into its frame and tie a running call to the ChatApi's lifetime.
    return chatApiConnect(options_);
}

QCoro::Task<ChatResult<void>> ChatApi::apiSendMessage(qint64 chatId, std::optional<QString> content,
                                                      QString clientId,
                                                      std::optional<qint64> replyTo) const {
    return chatApiSendMessage(options_, chatId, std::move(content), std::move(clientId), replyTo);
}

QCoro::Task<ChatResult<void>> ChatApi::apiSendMessageWithFiles(
    qint64 chatId, QString clientId, QStringList paths, std::optional<qint64> replyTo,
    std::optional<QString> content) const {
    return chatApiSendWithFiles(options_, limits_, chatId, std::move(clientId), std::move(paths),
                                replyTo, std::move(content));
}

QCoro::Task<ChatResult<ChatMessagePage>> ChatApi::apiFetchMessages(
    qint64 chatId, QString sessionId, std::optional<int> page, std::optional<int> limit) const {
    return chatApiFetchMessages(options_, chatId, std::move(sessionId), page, limit);
}

QCoro::Task<ChatResult<ChatPollResult>> ChatApi::apiPoll(qint64 chatId,
                                                         std::optional<qint64> cursor,
                                                         std::optional<QString> sessionId) const {
    return chatApiPoll(options_, chatId, cursor, std::move(sessionId));
}

QCoro::Task<ChatResult<QList<ChatSession>>> ChatApi::apiFetchSessions(qint64 chatId) const {
    return chatApiFetchSessions(options_, chatId);
}

QCoro::Task<ChatResult<void>> ChatApi::apiEndSession(qint64 chatId) const {
    return chatApiEndSession(options_, chatId);
}

}  // namespace kestro::support_chat

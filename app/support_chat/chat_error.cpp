/*
 * Builds the chat's failure values and turns them into text. Each factory fixes the kind and moves
 * the message in; the HTTP one also takes a status and an optional code, while the others set 0
 * and none. The values are filled by position, so the order of the fields in ChatError matters
 * here. The text is put together from the kind only when asked for.
 */
#include "app/support_chat/chat_error.h"

namespace kestro::support_chat {

ChatError ChatError::network(QString message) {
    return {ChatErrorKind::Network, std::move(message), 0, std::nullopt};
}

ChatError ChatError::http(int status, QString message, std::optional<QString> code) {
    return {ChatErrorKind::Http, std::move(message), status, std::move(code)};
}

ChatError ChatError::parse(QString message) {
    return {ChatErrorKind::Parse, std::move(message), 0, std::nullopt};
}

ChatError ChatError::state(QString message) {
    return {ChatErrorKind::State, std::move(message), 0, std::nullopt};
}

ChatError ChatError::file(QString message) {
    return {ChatErrorKind::File, std::move(message), 0, std::nullopt};
}

ChatError ChatError::type(QString message) {
    return {ChatErrorKind::Type, std::move(message), 0, std::nullopt};
}

ChatError ChatError::format(QString message) {
    return {ChatErrorKind::Format, std::move(message), 0, std::nullopt};
}

QString ChatError::text() const {
    switch (kind) {
        case ChatErrorKind::Network:
            return QStringLiteral("NetworkException: ") + message;
        case ChatErrorKind::Http:
            // The status goes in first; code and message then go in together in one call, so a
            // "%1" or "%3" inside the code is not taken for a placeholder. Status 404 without a
            // code and with the message "gone" gives "HttpException(404) [null]: gone".
            return QStringLiteral("HttpException(%1) [%2]: %3")
                .arg(status)
                .arg(code.value_or(QStringLiteral("null")), message);
        case ChatErrorKind::Parse:
            return QStringLiteral("ParseException: ") + message;
        case ChatErrorKind::State:
            return QStringLiteral("StateError: ") + message;
        case ChatErrorKind::File:
            return QStringLiteral("FileSystemException: ") + message;
        case ChatErrorKind::Type:
            return QStringLiteral("TypeError: ") + message;
        case ChatErrorKind::Format:
            return QStringLiteral("FormatException: ") + message;
    }
    // A kind outside the enumeration gets no prefix.
    return message;
}

}  // namespace kestro::support_chat

#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace kestro::support_chat {

// What went wrong in a chat request or while reading a chat answer.
enum class ChatErrorKind {
    Network,  // no answer: no connection, a socket failure, a time limit
    Http,     // an answer outside 200..299
    Parse,    // an answer that is not what the chat service sends
    State,    // a call the chat client cannot take in its current state
    File,     // a local file of an upload cannot be read
    Type,     // a member of a chat record has another JSON type
    Format,   // a text that should be a date-time, or a body that should be JSON, is not
};

// The chat's failure value. Only `Http` errors carry a status and a code.
struct ChatError {
    ChatErrorKind kind = ChatErrorKind::Network;
    QString message;
    int status = 0;
    std::optional<QString> code;

    [[nodiscard]] static ChatError network(QString message);
    [[nodiscard]] static ChatError http(int status, QString message, std::optional<QString> code);
    [[nodiscard]] static ChatError parse(QString message);
    [[nodiscard]] static ChatError state(QString message);
    [[nodiscard]] static ChatError file(QString message);
    [[nodiscard]] static ChatError type(QString message);
    [[nodiscard]] static ChatError format(QString message);

    // "NetworkException: msg", "HttpException(500) [CODE]: msg" ("null" for no code),
    // "ParseException: msg", and the like for the other kinds.
    [[nodiscard]] QString text() const;

    friend bool operator==(const ChatError&, const ChatError&) = default;
};

// A value or a ChatError.
template <typename T>
class [[nodiscard]] ChatResult {
public:
    ChatResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
    ChatResult(ChatError error)                                               // NOLINT: implicit
        : data_(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    [[nodiscard]] const ChatError& error() const { return std::get<1>(data_); }

private:
    std::variant<T, ChatError> data_;
};

template <>
class [[nodiscard]] ChatResult<void> {
public:
    ChatResult() = default;
    ChatResult(ChatError error) : error_(std::move(error)) {}  // NOLINT: implicit

    [[nodiscard]] bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const ChatError& error() const { return *error_; }

private:
    std::optional<ChatError> error_;
};

}  // namespace kestro::support_chat

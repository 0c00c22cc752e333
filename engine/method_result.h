#pragma once

#include <QString>
#include <QVariant>

namespace kestro::engine {

// The error a handler answers with on purpose ({code, message, details}).
struct ChannelError {
    QString code;
    QString message;
    QVariant details;
};

// What a caller gets back for one call: a value, a channel error, not-implemented, or a
// failure of the call itself (the handler threw, or the channel could not deliver).
// A channel error is an answer; a failure is not, and the two never mix.
class MethodResult {
public:
    enum class Kind {
        Success,         // the handler answered with a value (possibly null)
        Error,           // the handler answered with a channel error
        NotImplemented,  // no handler, or the handler does not know the method
        Failed,          // the call broke: the handler threw or could not be reached
    };

    static MethodResult success(QVariant value = {});
    static MethodResult error(ChannelError error);
    static MethodResult notImplemented();
    static MethodResult failed(QString reason);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool isSuccess() const { return kind_ == Kind::Success; }
    [[nodiscard]] bool isError() const { return kind_ == Kind::Error; }
    [[nodiscard]] bool isNotImplemented() const { return kind_ == Kind::NotImplemented; }
    [[nodiscard]] bool isFailed() const { return kind_ == Kind::Failed; }

    [[nodiscard]] const QVariant& value() const { return value_; }
    [[nodiscard]] const ChannelError& channelError() const { return error_; }
    // The failure's reason for Failed; empty otherwise.
    [[nodiscard]] const QString& failure() const { return error_.message; }

private:
    Kind kind_ = Kind::NotImplemented;
    QVariant value_;
    ChannelError error_;
};

}  // namespace kestro::engine

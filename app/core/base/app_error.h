#pragma once

#include <QString>

#include <exception>
#include <source_location>
#include <string>

namespace kestro::core {

// The error the start-up body and guarded work throw. It carries where it was raised, so
// reports can name the source file, line and column.
class AppError : public std::exception {
public:
    explicit AppError(QString message,
                      std::source_location where = std::source_location::current());

    [[nodiscard]] const char* what() const noexcept override { return utf8_.c_str(); }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] const std::source_location& where() const { return where_; }
    // One frame per line, "package:quorvane/<path>:<line>:<column>", innermost first.
    [[nodiscard]] QString stackTrace() const;

private:
    QString message_;
    std::string utf8_;
    std::source_location where_;
};

// The message and trace of whatever `error` holds; a foreign exception has no frames.
struct CaughtError {
    QString message;
    QString stackTrace;
};
[[nodiscard]] CaughtError describeException(const std::exception_ptr& error);

}  // namespace kestro::core

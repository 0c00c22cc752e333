#pragma once

#include "app/core/base/result.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kestro::platform {

// Error codes of a clipboard read.
inline const QString kClipboardNoAnswer = QStringLiteral("clipboard_no_answer");
inline const QString kClipboardFailed = QStringLiteral("clipboard_failed");

// The clipboard plug-in.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The plain text on the clipboard; none when it holds no text; an error when the
    // clipboard could not be read (no answer in time, no display).
    virtual QCoro::Task<core::Result<std::optional<QString>>> readText() = 0;
    virtual void writeText(const QString& text) = 0;
};

// The program that reads the clipboard for this process, and how long a read may take.
struct ClipboardReaderOptions {
    QString program;  // empty: kestro-clipboard-reader beside the application library
    QStringList arguments;
    std::chrono::milliseconds limit = std::chrono::seconds(2);
};

// The desktop clipboard. Writes go through Qt's clipboard, which never waits for another
// program; reads ask the clipboard's owner through a reader process, because that question
// waits on the owner and an owner that stops answering would hold the UI thread.
class QtClipboard : public Clipboard {
public:
    explicit QtClipboard(ClipboardReaderOptions options = {});
    QCoro::Task<core::Result<std::optional<QString>>> readText() override;
    void writeText(const QString& text) override;

private:
    ClipboardReaderOptions options_;
};

}  // namespace kestro::platform

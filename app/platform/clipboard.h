#pragma once

#include <QCoroTask>
#include <QString>

namespace kestro::platform {

// The clipboard plug-in.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The plain text on the clipboard; none when it holds no text.
    virtual QCoro::Task<std::optional<QString>> readText() = 0;
    virtual void writeText(const QString& text) = 0;
};

class QtClipboard : public Clipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override;
    void writeText(const QString& text) override;
};

}  // namespace kestro::platform

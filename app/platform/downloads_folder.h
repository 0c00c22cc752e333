#pragma once

#include <QString>

#include <optional>

namespace kestro::platform {

// Where the user's downloads go.
class DownloadsFolder {
public:
    virtual ~DownloadsFolder() = default;
    // An existing directory; none when the platform knows none.
    [[nodiscard]] virtual std::optional<QString> directory() const = 0;
};

// The desktop's Downloads directory (`downloadsDirectory`).
class StandardDownloadsFolder : public DownloadsFolder {
public:
    [[nodiscard]] std::optional<QString> directory() const override;
};

// A directory given up front; an empty one means there is none (tests, the gallery).
class FixedDownloadsFolder : public DownloadsFolder {
public:
    explicit FixedDownloadsFolder(QString path) : path_(std::move(path)) {}
    [[nodiscard]] std::optional<QString> directory() const override;

private:
    QString path_;
};

}  // namespace kestro::platform

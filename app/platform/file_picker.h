#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTemporaryDir;
class QWidget;

namespace kestro::platform {

// The picture, video and document pickers of the chat composer. Each answers the path of one
// picked file, or none when the user cancelled.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // One picture, no wider than `maxWidth`, re-encoded at `quality` (0..100) into a private
    // temporary file.
    virtual QCoro::Task<std::optional<QString>> pickImage(QWidget* parent, int maxWidth,
                                                          int quality) = 0;
    virtual QCoro::Task<std::optional<QString>> pickVideo(QWidget* parent) = 0;
    // One file with one of the extensions (lower case, no dot).
    virtual QCoro::Task<std::optional<QString>> pickDocument(QWidget* parent,
                                                             QStringList extensions) = 0;
};

// Over QFileDialog. The pictures it re-encodes live in a private temporary folder that goes
// with the picker.
class QtFilePicker : public FilePicker {
public:
    QtFilePicker();
    ~QtFilePicker() override;
    QCoro::Task<std::optional<QString>> pickImage(QWidget* parent, int maxWidth,
                                                  int quality) override;
    QCoro::Task<std::optional<QString>> pickVideo(QWidget* parent) override;
    QCoro::Task<std::optional<QString>> pickDocument(QWidget* parent,
                                                     QStringList extensions) override;

private:
    std::shared_ptr<QTemporaryDir> folder_;
};

// Scales the picture at `path` down to `maxWidth` and writes it into a new folder inside
// `folder`, under the picture's own name: as PNG when it has transparency (kept), else as JPEG
// at `quality`; only the user can read it. Its path, or none when it cannot be decoded or
// written.
[[nodiscard]] std::optional<QString> reencodePickedImage(const QString& path, int maxWidth,
                                                         int quality, const QString& folder);

}  // namespace kestro::platform

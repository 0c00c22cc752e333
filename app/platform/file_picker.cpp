#include "app/platform/file_picker.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QTemporaryFile>
#include <QtConcurrent>

namespace kestro::platform {

namespace {

QString filePickerFilter(const QString& label, const QStringList& extensions) {
    QStringList globs;
    for (const auto& extension : extensions) globs << QStringLiteral("*.") + extension;
    return label + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// One modal file dialog, shown without blocking the event loop.
QCoro::Task<std::optional<QString>> filePickerAsk(QWidget* parent, QString filter) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(filter);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
    co_return files.first();
}

}  // namespace

QCoro::Task<std::optional<QString>> QtFilePicker::pickImage(QWidget* parent, int maxWidth,
                                                            int quality) {
    const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                 QStringLiteral("png"), QStringLiteral("gif"),
                                 QStringLiteral("webp")};
    const QString filter = filePickerFilter(QStringLiteral("Images"), extensions);
    auto ask = filePickerAsk(parent, filter);
    const std::optional<QString> picked = co_await std::move(ask);
    if (!picked) co_return std::nullopt;
    const QString path = *picked;
    QFuture<std::optional<QString>> future = QtConcurrent::run(
        [path, maxWidth, quality] { return reencodePickedImage(path, maxWidth, quality); });
    const std::optional<QString> encoded = co_await std::move(future);
    co_return encoded;
}

QCoro::Task<std::optional<QString>> QtFilePicker::pickVideo(QWidget* parent) {
    return filePickerAsk(parent, filePickerFilter(QStringLiteral("Videos"),
                                                  {QStringLiteral("mp4"), QStringLiteral("mov"),
                                                   QStringLiteral("avi"), QStringLiteral("mkv"),
                                                   QStringLiteral("webm")}));
}

QCoro::Task<std::optional<QString>> QtFilePicker::pickDocument(QWidget* parent,
                                                               QStringList extensions) {
    return filePickerAsk(parent, filePickerFilter(QStringLiteral("Documents"), extensions));
}

std::optional<QString> reencodePickedImage(const QString& path, int maxWidth, int quality) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kestro-chat-XXXXXX.jpg"));
    file.setAutoRemove(false);
    if (!file.open()) return std::nullopt;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
        file.remove();
        return std::nullopt;
    }
    return file.fileName();
}

}  // namespace kestro::platform

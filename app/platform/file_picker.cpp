/*
 * Asks for a file in a dialog that leaves the event loop running and answers its path through a
 * coroutine. Videos and documents come back as the path the user chose. A picture goes on to a
 * worker thread, which decodes, shrinks and rewrites it, and the path of the new copy is answered
 * instead. The copies gather in one temporary folder, shared between the picker and its running
 * workers.
 */
#include "app/platform/file_picker.h"

#include "app/core/base/signal_or_gone.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QTemporaryDir>
#include <QtConcurrent>

namespace kestro::platform {

namespace {

// Builds the filter in the form QFileDialog parses, with the globs in parentheses: "Images" with
// jpg and png gives "Images (*.jpg *.png)".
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
    // Empty when the dialog goes with its parent before an answer.
    const auto result = co_await core::signalOrGone(dialog.data(), &QFileDialog::finished);
    // The dialog deletes itself on closing, so the guarded pointer is tested before the selection
    // is read from it.
    if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
    co_return files.first();
}

}  // namespace

QtFilePicker::QtFilePicker() = default;

QtFilePicker::~QtFilePicker() = default;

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
    // Made only after a picture was chosen, so cancelling leaves no folder behind. A folder that
    // could not be created is not stored, and the next pick tries again.
    if (!folder_) {
        auto folder = std::make_shared<QTemporaryDir>(QDir::tempPath() +
                                                      QStringLiteral("/kestro-chat-XXXXXX"));
        if (!folder->isValid()) co_return std::nullopt;
        folder_ = std::move(folder);
    }
    // The worker shares the folder, so it stays while a picture is written.
    std::shared_ptr<QTemporaryDir> folder = folder_;
    // Decoding and scaling run off the calling thread. The lambda copies all it needs and touches
    // no member of the picker.
    QFuture<std::optional<QString>> future = QtConcurrent::run([path, maxWidth, quality, folder] {
        return reencodePickedImage(path, maxWidth, quality, folder->path());
    });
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

std::optional<QString> reencodePickedImage(const QString& path, int maxWidth, int quality,
                                           const QString& folder) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the width below is that of the upright
    // picture: a 4000x3000 photo marked as turned by 90 degrees reads as 3000x4000.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Only shrinks, keeping the proportions: with a `maxWidth` of 1000, 4000x3000 becomes 1000x750
    // and 800x600 stays. Zero or less turns the limit off.
    if (maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    // A folder of its own per picture keeps the picture's name and two picks of one name apart.
    QTemporaryDir own(folder + QStringLiteral("/pick-XXXXXX"));
    if (!own.isValid()) return std::nullopt;
    // `own` is a local, and its destructor would otherwise delete the folder with the finished
    // picture. From here on each failure has to remove the folder itself.
    own.setAutoRemove(false);
    QFile::setPermissions(own.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Tells whether the pixel format has an alpha channel, not whether a pixel is see-through: a
    // fully opaque picture with such a channel still becomes a PNG.
    const bool transparent = image.hasAlphaChannel();
    // Cuts only the last suffix: "trip.one.png" gives "trip.one", while ".png" gives nothing and
    // falls back to "image".
    QString base = QFileInfo(path).completeBaseName();
    if (base.isEmpty()) base = QStringLiteral("image");
    const QString target =
        own.path() + QLatin1Char('/') + base + (transparent ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        own.remove();
        return std::nullopt;
    }
    // Narrowed before the first byte of the picture is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QImageWriter writer(&file, transparent ? "png" : "jpeg");
    if (!transparent) writer.setQuality(quality);
    const bool written = writer.write(
        transparent ? image.convertToFormat(QImage::Format_ARGB32)
                    : image.convertToFormat(QImage::Format_RGB32));
    file.close();
    // A failed write may leave part of a file, so the whole folder goes.
    if (!written) {
        own.remove();
        return std::nullopt;
    }
    return target;
}

}  // namespace kestro::platform

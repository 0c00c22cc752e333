#include "app/ui_kit/view_image.h"

#include "app/core/base/app_log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryFile>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestro::ui_kit {

namespace {

const core::Logger viewImageLog("ViewImage");
constexpr int kMostFreeNameTries = 1000;

// "name.png", then "name (2).png", "name (3).png"...
QString numberedFileName(const QString& fileName, int number) {
    if (number <= 1) return fileName;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString suffix = dot > 0 ? fileName.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(suffix);
}

bool writeAll(QFile& file, const QByteArray& bytes, const QString& shownName) {
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        viewImageLog.warning(QStringLiteral("%1: %2").arg(shownName, file.errorString()));
        file.close();
        file.remove();
        return false;
    }
    file.close();
    return true;
}

}  // namespace

std::optional<QByteArray> renderViewImage(QWidget* view) {
    if (!view || view->width() <= 0 || view->height() <= 0) return std::nullopt;
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::transparent);
    // Children only: the view's own window background would fill what it leaves clear.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) {
        return std::nullopt;
    }
    return png;
}

std::optional<QString> writeViewImage(QWidget* view, const QString& directory,
                                      const QString& fileName) {
    const auto png = renderViewImage(view);
    if (!png) {
        viewImageLog.warning(QStringLiteral("%1: the view did not render").arg(fileName));
        return std::nullopt;
    }
    const QString path = directory + QLatin1Char('/') + fileName;
    // Written beside and renamed into place: a link in the file's place is replaced, never
    // followed, and a failed write leaves the earlier file as it was.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        viewImageLog.warning(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return std::nullopt;
    }
    // A saved picture is readable by others, as one the user saved by hand would be.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!writeAll(file, *png, fileName)) return std::nullopt;
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        viewImageLog.warning(
            QStringLiteral("%1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
        return std::nullopt;
    }
    file.setAutoRemove(false);
    return path;
}

std::optional<QString> writeViewImageAsNewFile(QWidget* view, const QString& directory,
                                               const QString& fileName) {
    const auto png = renderViewImage(view);
    if (!png) {
        viewImageLog.warning(QStringLiteral("%1: the view did not render").arg(fileName));
        return std::nullopt;
    }
    for (int number = 1; number <= kMostFreeNameTries; ++number) {
        const QString path = directory + QLatin1Char('/') + numberedFileName(fileName, number);
        // Created here or not at all: an existing file or link of that name, even a dangling
        // one, is left as it is and the next name is tried.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (!writeAll(file, *png, fileName)) return std::nullopt;
            return path;
        }
        const QFileInfo existing(path);
        if (!existing.exists() && !existing.isSymLink()) {
            viewImageLog.warning(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
            return std::nullopt;
        }
    }
    viewImageLog.warning(QStringLiteral("%1: no free name left").arg(fileName));
    return std::nullopt;
}

}  // namespace kestro::ui_kit

#include "app/ui_kit/view_image.h"

#include "app/core/base/app_log.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QWidget>

namespace kestro::ui_kit {

namespace {

const core::Logger viewImageLog("ViewImage");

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
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        viewImageLog.warning(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return std::nullopt;
    }
    if (file.write(*png) != png->size() || !file.flush()) {
        viewImageLog.warning(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        file.close();
        file.remove();
        return std::nullopt;
    }
    file.close();
    return path;
}

}  // namespace kestro::ui_kit

/*
 * Turns a JSON entry into PNG bytes in the order size, background, shapes, encoding. Each step
 * checks its own input, and the first problem ends the work with a text in `error` and no bytes.
 * Small readers turn a JSON value into a Qt type or into nullopt, and leave it to the drawing
 * functions to word the refusal. Nothing is kept between calls: image and painter live for one
 * call, and the painter is passed down from shape to shape.
 */
#include "testservice/world_picture.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

namespace kestro::testservice {

namespace {

// Bounds the memory one entry can claim: 2000 by 2000 pixels at four bytes each is 16,000,000
// bytes.
constexpr int kLargestPictureSide = 2000;

// A missing key, a null value and a non-object all read as null, so callers test only the value.
// The result refers into `object` or to the shared null, so it must not be used after `object` is
// gone.
const core::Json& pictureMember(const core::Json& object, const char* key) {
    static const core::Json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// The constant false lets drawShape fail in one return statement. `error` is written without a
// null check, so callers must pass a real pointer.
bool refusePicture(QString* error, const QString& place, const QString& problem) {
    *error = place + QStringLiteral(": ") + problem;
    return false;
}

QString picturePlace(const QString& place, std::size_t index) {
    return place + QStringLiteral("[%1]").arg(index);
}

// "#RRGGBB" or "#AARRGGBB".
std::optional<QColor> colorOf(const core::Json& value) {
    if (!value.is_string()) return std::nullopt;
    const QString text = core::jsonText(value);
    // The length test narrows what QColor would take, as it also reads colour names and forms such
    // as "#RGB". Nine characters put alpha first, so "#80FF0000" is half-transparent red.
    if (!text.startsWith(QLatin1Char('#')) || (text.size() != 7 && text.size() != 9)) {
        return std::nullopt;
    }
    QColor color(text);
    if (!color.isValid()) return std::nullopt;
    return color;
}

// [x, y, width, height] in whole pixels.
std::optional<QRect> rectOf(const core::Json& value) {
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    for (const core::Json& number : value) {
        // A number written as 10.0 is stored as a float, so it refuses the whole rectangle.
        if (!number.is_number_integer()) return std::nullopt;
    }
    return QRect(value[0].get<int>(), value[1].get<int>(), value[2].get<int>(),
                 value[3].get<int>());
}

// [[x, y], ...], at least three corners.
std::optional<QPolygonF> polygonOf(const core::Json& value) {
    if (!value.is_array() || value.size() < 3) return std::nullopt;
    QPolygonF polygon;
    for (const core::Json& point : value) {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() ||
            !point[1].is_number()) {
            return std::nullopt;
        }
        polygon << QPointF(point[0].get<double>(), point[1].get<double>());
    }
    return polygon;
}

// One shape of a picture: {"rect" | "ellipse" | "ring": [x, y, w, h] or "polygon": corners,
// "color", optional "radius" (rect corners) and "width" (ring line)}.
bool drawShape(QPainter& painter, const core::Json& shape, const QString& place, QString* error) {
    if (!shape.is_object())
        return refusePicture(error, place, QStringLiteral("a shape is not a map"));
    const auto color = colorOf(pictureMember(shape, "color"));
    if (!color) return refusePicture(error, place, QStringLiteral("no \"#RRGGBB\" colour"));
    // Set anew for each shape, because a ring before it leaves a pen and no brush on the shared
    // painter.
    painter.setPen(Qt::NoPen);
    painter.setBrush(*color);
    // The first key that parses decides the form. A malformed "rect" is passed over like a missing
    // one, so a valid "ellipse" beside it is still drawn; the refusal comes only when none of the
    // four parses.
    if (const auto box = rectOf(pictureMember(shape, "rect"))) {
        const double radius = pictureMember(shape, "radius").is_number()
                                  ? pictureMember(shape, "radius").get<double>()
                                  : 0.0;
        painter.drawRoundedRect(*box, radius, radius);
    } else if (const auto oval = rectOf(pictureMember(shape, "ellipse"))) {
        painter.drawEllipse(*oval);
    } else if (const auto ring = rectOf(pictureMember(shape, "ring"))) {
        const double width = pictureMember(shape, "width").is_number()
                                 ? pictureMember(shape, "width").get<double>()
                                 : 4.0;
        // The line is centred on the ellipse that fits the box, so the default width of 4 reaches
        // 2 pixels beyond the box.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(*color, width));
        painter.drawEllipse(*ring);
    } else if (const auto corners = polygonOf(pictureMember(shape, "polygon"))) {
        painter.drawPolygon(*corners);
    } else {
        return refusePicture(error, place,
                             QStringLiteral("a shape needs \"rect\", \"ellipse\" or \"ring\" as "
                                            "[x, y, w, h], or \"polygon\""));
    }
    return true;
}

}  // namespace

std::optional<QByteArray> drawWorldPicture(const core::Json& entry, const QString& place,
                                           QString* error) {
    const core::Json& size = pictureMember(entry, "size");
    if (!size.is_array() || size.size() != 2 || !size[0].is_number_integer() ||
        !size[1].is_number_integer()) {
        refusePicture(error, place, QStringLiteral("no \"size\" [width, height]"));
        return std::nullopt;
    }
    const int width = size[0].get<int>();
    const int height = size[1].get<int>();
    if (width < 1 || height < 1 || width > kLargestPictureSide || height > kLargestPictureSide) {
        refusePicture(error, place,
                      QStringLiteral("a side is not between 1 and %1").arg(kLargestPictureSide));
        return std::nullopt;
    }
    QColor background(Qt::transparent);
    // Absent or null keeps the picture transparent, while a value that is present but unreadable
    // refuses the entry.
    if (!pictureMember(entry, "background").is_null()) {
        const auto color = colorOf(pictureMember(entry, "background"));
        if (!color) {
            refusePicture(error, place, QStringLiteral("the background is no \"#RRGGBB\" colour"));
            return std::nullopt;
        }
        background = *color;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, so the fill is needed even for a transparent
    // background.
    image.fill(background);
    {
        // The inner block destroys the painter, which ends painting, before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const core::Json& shapes = pictureMember(entry, "shapes");
        if (!shapes.is_null() && !shapes.is_array()) {
            refusePicture(error, place, QStringLiteral("\"shapes\" is not a list"));
            return std::nullopt;
        }
        if (shapes.is_array()) {
            // List order is paint order: later shapes cover earlier ones. One bad shape drops the
            // whole picture, and the error names it, for example "city.shapes[2]" for the third
            // shape of place "city".
            for (std::size_t index = 0; index < shapes.size(); ++index) {
                if (!drawShape(painter, shapes[index],
                               picturePlace(place + QStringLiteral(".shapes"), index), error)) {
                    return std::nullopt;
                }
            }
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace kestro::testservice

/*
 * Splits a multipart/form-data body into its parts. parseMultipartForm gets the boundary from the
 * Content-Type value, then walks the body from delimiter to delimiter and hands the bytes in
 * between to parseFormPart, which separates headers from data. A failure in one part fails the
 * whole parse, so no partial list is returned.
 */
#include "testservice/multipart_form.h"

#include <QUrl>

namespace kestro::testservice {

namespace {

std::optional<QByteArray> formBoundaryOf(const QByteArray& contentType) {
    const QList<QByteArray> pieces = contentType.split(';');
    if (pieces.isEmpty() || pieces.first().trimmed().toLower() != "multipart/form-data") {
        return std::nullopt;
    }
    for (const QByteArray& piece : pieces.mid(1)) {
        const QByteArray trimmed = piece.trimmed();
        if (!trimmed.toLower().startsWith("boundary=")) continue;
        // The value is cut from the original text, after the 9 characters of "boundary=", because
        // boundaries are case-sensitive; the lowercase copy serves only to find the key.
        QByteArray boundary = trimmed.mid(9);
        if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"')) {
            boundary = boundary.mid(1, boundary.size() - 2);
        }
        if (!boundary.isEmpty()) return boundary;
    }
    return std::nullopt;
}

// The value of `key="..."` in a Content-Disposition header, percent escapes decoded.
std::optional<QString> formDispositionParameter(const QByteArray& header, const QByteArray& key) {
    const QByteArray marker = key + "=\"";
    qsizetype start = 0;
    while ((start = header.indexOf(marker, start)) >= 0) {
        // A hit counts only at the start of a word. In `form-data; filename="a"; name="b"`, the
        // first `name="` follows the "e" of "filename" and is skipped, so "name" gives b.
        const bool atWord = start == 0 || header[start - 1] == ' ' || header[start - 1] == ';';
        start += marker.size();
        if (!atWord) continue;
        const qsizetype end = header.indexOf('"', start);
        if (end < 0) return std::nullopt;
        return QUrl::fromPercentEncoding(header.mid(start, end - start));
    }
    return std::nullopt;
}

std::optional<FormPart> parseFormPart(const QByteArray& raw) {
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0) return std::nullopt;
    FormPart part;
    for (const QByteArray& line : raw.left(headerEnd).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty()) continue;
        const qsizetype colon = trimmed.indexOf(':');
        // A line without a colon, or with nothing before it, fails the part.
        if (colon <= 0) return std::nullopt;
        const QByteArray name = trimmed.left(colon).trimmed().toLower();
        const QByteArray value = trimmed.mid(colon + 1).trimmed();
        if (name == "content-disposition") {
            const auto fieldName = formDispositionParameter(value, "name");
            if (!fieldName) return std::nullopt;
            part.name = *fieldName;
            part.fileName = formDispositionParameter(value, "filename");
        } else if (name == "content-type") {
            part.contentType = value;
        }
    }
    part.data = raw.mid(headerEnd + 4);
    return part;
}

}  // namespace

std::optional<QList<FormPart>> parseMultipartForm(const QByteArray& contentType,
                                                  const QByteArray& body) {
    const auto boundary = formBoundaryOf(contentType);
    if (!boundary) return std::nullopt;
    const QByteArray delimiter = "--" + *boundary;
    qsizetype position = body.indexOf(delimiter);
    if (position < 0) return std::nullopt;
    QList<FormPart> parts;
    while (true) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--") return parts;  // the closing delimiter
        if (body.mid(position, 2) != "\r\n") return std::nullopt;
        position += 2;
        // The line break before a delimiter belongs to the delimiter, so it is searched for too
        // and stays out of the part's data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, position);
        if (next < 0) return std::nullopt;
        auto part = parseFormPart(body.mid(position, next - position));
        if (!part) return std::nullopt;
        parts.append(std::move(*part));
        // Skipping those two bytes puts position back on the "--" of the delimiter, where each
        // round of the loop expects it.
        position = next + 2;
    }
}

}  // namespace kestro::testservice

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kestro::testservice {

// One part of a multipart/form-data body.
struct FormPart {
    QString name;
    std::optional<QString> fileName;  // set for a file part
    QByteArray contentType;
    QByteArray data;

    [[nodiscard]] bool isFile() const { return fileName.has_value(); }
};

// The parts of `body` under the boundary that `contentType` names; none when the type is not
// multipart/form-data or the body is not well formed.
[[nodiscard]] std::optional<QList<FormPart>> parseMultipartForm(const QByteArray& contentType,
                                                                const QByteArray& body);

}  // namespace kestro::testservice

/*
 * Keeps an error's message with the place it was raised, and turns a caught exception of any type
 * into plain message and trace texts for reporting.
 */
#include "app/core/base/app_error.h"

namespace kestro::core {

namespace {

// The path below the source tree's top folder, as the frames name it.
QString sourcePath(const char* file) {
    const QString path = QString::fromUtf8(file);
    // The last match counts: "/home/app/src/app/core/x.cpp" gives "app/core/x.cpp". A path with
    // none of these folders is reduced to its file name.
    for (const auto* top : {"/app/", "/engine/", "/host/"}) {
        const auto at = path.lastIndexOf(QLatin1String(top));
        if (at >= 0) return path.mid(at + 1);
    }
    return path.section(QLatin1Char('/'), -1);
}

}  // namespace

// utf8_ is built from message_, so message_ has to stay declared first. Holding it keeps the
// pointer from what() valid as long as the error lives.
AppError::AppError(QString message, std::source_location where)
    : message_(std::move(message)), utf8_(message_.toStdString()), where_(where) {}

QString AppError::stackTrace() const {
    return QStringLiteral("#0      %1 (package:quorvane/%2:%3:%4)")
        .arg(QString::fromUtf8(where_.function_name()), sourcePath(where_.file_name()))
        .arg(where_.line())
        .arg(where_.column());
}

CaughtError describeException(const std::exception_ptr& error) {
    try {
        // A null pointer throws nothing and falls through to the empty result at the end.
        if (error) std::rethrow_exception(error);
    } catch (const AppError& e) {
        return {e.message(), e.stackTrace()};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), {}};
    } catch (...) {
        return {QStringLiteral("unknown error"), {}};
    }
    return {};
}

}  // namespace kestro::core

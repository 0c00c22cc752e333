/*
 * Reads key=value pairs from the clipboard text and merges them into the shared launch parameters.
 * The text is percent-decoded, stripped of what precedes its query, then split into pairs, while
 * `startupStage` records how far this got.
 */
#include "app/core/startup/launch_parameters.h"

#include "app/core/base/app_log.h"
#include "app/core/startup/startup_values.h"

#include <QRegularExpression>
#include <QUrl>

namespace kestro::core {

namespace {

// Percent-decoding that fails on a broken escape, so the raw text can be kept.
std::optional<QString> uriDecode(const QString& text) {
    // "50%" is rejected here, whereas "%FF" passes and fails the round trip below, because the
    // invalid byte decodes to a replacement character.
    static const QRegularExpression brokenEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (text.contains(brokenEscape)) return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes) return std::nullopt;  // the escapes formed no UTF-8
    return decoded;
}

// Cuts through each "?" that comes before the first "=": "a?b?x=1?2" ends as "x=1?2", so a "?"
// inside a value survives. Running it on its own result changes nothing.
QString dropLeadingQueries(QString text) {
    while (true) {
        const auto question = text.indexOf(QLatin1Char('?'));
        const auto equals = text.indexOf(QLatin1Char('='));
        if (question < 0 || (equals >= 0 && question > equals)) return text;
        text = text.mid(question + 1);
    }
}

}  // namespace

QMap<QString, QString> parseLaunchText(const QString& decodedText) {
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    QMap<QString, QString> pairs;
    const QString text = dropLeadingQueries(decodedText);
    for (QString piece : text.split(QLatin1Char('&'))) {
        piece.remove(whitespace);
        const auto equals = piece.indexOf(QLatin1Char('='));
        // Skips pieces with no "=" or an empty key. "a=1&=2&b&c=x=y" yields a = "1" and c = "x=y";
        // a repeated key keeps its last value.
        if (equals <= 0) continue;
        pairs.insert(piece.left(equals), piece.mid(equals + 1));
    }
    return pairs;
}

QCoro::Task<Result<void>> readLaunchParameters(platform::Clipboard& clipboard) {
    try {
        auto reading = clipboard.readText();
        const auto clip = co_await reading;
        if (!clip) {
            co_await logToFile(QStringLiteral("launch text: ") + clip.error().message);
            startupStage.set(14.0);
            co_return clip.error();
        }
        QString text = clip->value_or(QString());
        if (auto decoded = uriDecode(text)) {
            text = *decoded;
        } else {
            // A failed decode is not fatal: the raw text is parsed instead, and the stage moves on
            // to 12 and 13.
            co_await logToFile(QStringLiteral("launch text: cannot decode the percent escapes"));
            startupStage.set(11.0);
        }
        co_await logToFile(QStringLiteral("Tlfcs"));
        const QString query = dropLeadingQueries(text);
        co_await logToFile(QStringLiteral("Tlfcc"));
        startupStage.set(12.0);
        auto& parameters = launchParameters.ref();
        const auto pairs = parseLaunchText(query);
        // Existing parameters stay unless the clipboard names the same key, which overwrites them.
        for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) parameters.insert(it.key(), it.value());
        startupStage.set(13.0);
    } catch (const std::exception& e) {
        // co_await is not allowed inside a handler, so this log call is not awaited. An exception
        // still ends in a success result; only a failed clipboard read returns an error.
        logToFile(QStringLiteral("launch text: %1").arg(QString::fromUtf8(e.what())));
        startupStage.set(14.0);
    }
    co_return Result<void>{};
}

}  // namespace kestro::core

/*
 * Turns stack frames into short tags: the list function's pattern captures file, line and column,
 * and the single-frame function cuts that capture at its colons.
 */
#include "app/core/startup/stack_trace_tag.h"

#include <QRegularExpression>
#include <QStringList>

namespace kestro::core {

QString stackTraceSourceTag(const QRegularExpressionMatch& frame) {
    const QString location = frame.captured(1);
    const QStringList parts = location.split(QLatin1Char(':'));
    // A capture without line and column is returned unchanged.
    if (parts.size() < 3) return location;
    QString file = parts.at(0);
    const auto dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) file.truncate(dot);  // the source file's extension
    // Digits and underscores both end a word: "init_page2" gives "init" and "page", so "ip".
    static const QRegularExpression nonLetters(QStringLiteral("[^A-Za-z]+"));
    QString initials;
    for (const QString& word : file.split(nonLetters, Qt::SkipEmptyParts)) initials += word.at(0);
    return initials + QLatin1Char(':') + parts.at(1) + QLatin1Char(':') + parts.at(2);
}

QString stackTraceSourceTags(const QString& stackTrace) {
    // The optional directory part runs to the last slash, leaving only the file name in group 1.
    static const QRegularExpression ownFrame(
        QStringLiteral(R"(package:quorvane(?:.*/)?([^/]+:\d+:\d+))"));
    QStringList tags;
    auto matches = ownFrame.globalMatch(stackTrace);
    while (matches.hasNext()) tags << stackTraceSourceTag(matches.next());
    return tags.join(QStringLiteral(", "));
}

}  // namespace kestro::core

/*
 * Pure helpers that turn times, file sizes, file names and composer state into what the chat page
 * displays or enables; the extension reader yields the lower-case form that the icon lookup
 * expects.
 */
#include "app/support_chat/chat_formatters.h"

#include <QFileInfo>

#include <cmath>

namespace kestro::support_chat {

QString formatChatTime(const QDateTime& time, const ChatStrings& strings) {
    const int hour = time.time().hour();
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    const QString minute = QStringLiteral("%1").arg(time.time().minute(), 2, 10, QLatin1Char('0'));
    const QString suffix =
        chatText(strings, hour > 11 ? QStringLiteral("parlo_pm") : QStringLiteral("parlo_am"));
    return QString::number(shown) + QLatin1Char(':') + minute + QLatin1Char(' ') + suffix;
}

QString formatFileSize(std::optional<qint64> bytes) {
    if (!bytes) return {};
    if (*bytes < 1024) return QString::number(*bytes) + QStringLiteral(" B");
    // 1536 bytes give "1.5 KB"; from 1048576 on the unit is MB.
    if (*bytes < 1048576)
        return QString::number(double(*bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(*bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

FileTypeIcon fileTypeIcon(const QString& extension) {
    static const QHash<QString, FileTypeIcon> kFileTypeIcons = {
        {QStringLiteral("pdf"), FileTypeIcon::Pdf},
        {QStringLiteral("doc"), FileTypeIcon::Text},
        {QStringLiteral("docx"), FileTypeIcon::Text},
        {QStringLiteral("rtf"), FileTypeIcon::Text},
        {QStringLiteral("txt"), FileTypeIcon::Text},
        {QStringLiteral("xls"), FileTypeIcon::Table},
        {QStringLiteral("xlsx"), FileTypeIcon::Table},
        {QStringLiteral("csv"), FileTypeIcon::Table},
        {QStringLiteral("ppt"), FileTypeIcon::Slides},
        {QStringLiteral("pptx"), FileTypeIcon::Slides},
        {QStringLiteral("zip"), FileTypeIcon::Archive},
        {QStringLiteral("rar"), FileTypeIcon::Archive}};
    // The lookup is case-sensitive, so "PDF" falls to the generic icon while "pdf" does not.
    return kFileTypeIcons.value(extension, FileTypeIcon::Generic);
}

QString fileNameExtension(const QString& name) {
    const QString base = QFileInfo(name).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading one (0): ".profile" yields an empty text, "a.tar.gz"
    // yields "gz".
    if (dot <= 0) return {};
    return base.mid(dot + 1).toLower();
}

double typingDotLift(double t, double phase) {
    // fmod keeps the dividend's sign, so a dot whose phase is ahead of t needs the shift: t 0.1
    // with phase 0.3 gives -0.2, then 0.8, which rests at 0. At t 0.5 the same dot is at 0.2 and
    // lifted by 0.4.
    double m = std::fmod(t - phase, 1.0);
    if (m < 0) m += 1.0;
    return m < 0.5 ? 2.0 * m : 0.0;
}

bool composerCanSend(const QString& text, qsizetype pendingAttachments) {
    // Text of spaces alone does not count, but one attachment is enough without any text.
    return !text.trimmed().isEmpty() || pendingAttachments > 0;
}

}  // namespace kestro::support_chat

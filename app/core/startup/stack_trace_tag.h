#pragma once

#include <QRegularExpressionMatch>
#include <QString>

namespace kestro::core {

// The short tag of one stack frame match: the initials of the file name's words, then the
// line and column ("init_page.cpp:120:7" gives "ip:120:7").
[[nodiscard]] QString stackTraceSourceTag(const QRegularExpressionMatch& frame);

// The tags of every frame of the application's own package in `stackTrace`, joined by ", ".
[[nodiscard]] QString stackTraceSourceTags(const QString& stackTrace);

}  // namespace kestro::core

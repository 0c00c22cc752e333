/*
 * Builds the texts by repeating fragments, so the argument alone sets their size.
 */
#include "testservice/hostile_json.h"

namespace kestro::testservice {

QByteArray nestedJsonArrays(qsizetype depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QByteArray nestedJsonObjects(qsizetype depth) {
    if (depth <= 0) return {};
    // Depth 3 gives two openers, the innermost {} and two closers: {"a":{"a":{}}}.
    QByteArray text = QByteArray("{\"a\":").repeated(depth - 1) + "{}";
    return text + QByteArray(depth - 1, '}');
}

QByteArray jsonArrayOfZeros(qsizetype count) {
    if (count <= 0) return "[]";
    QByteArray text = QByteArray("0,").repeated(count);
    text.chop(1);
    return '[' + text + ']';
}

}  // namespace kestro::testservice

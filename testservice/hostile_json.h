#pragma once

#include <QByteArray>

namespace kestro::testservice {

// JSON texts that are well formed but hostile to a naive decoder, for tests and benchmarks.

// `depth` arrays inside each other: "[[[...]]]".
[[nodiscard]] QByteArray nestedJsonArrays(qsizetype depth);
// `depth` objects inside each other: {"a":{"a":...{}}}.
[[nodiscard]] QByteArray nestedJsonObjects(qsizetype depth);
// One array of `count` zeros: count + 1 values in two bytes each.
[[nodiscard]] QByteArray jsonArrayOfZeros(qsizetype count);

}  // namespace kestro::testservice

#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kestro::fuzz {

// Makes the application object the parsers' Qt classes expect, once per process (a GUI one
// on the offscreen platform when `gui`), and drops Qt's messages: a warning per malformed
// input would slow the run to a crawl.
void ensureApplication(bool gui = false);

// A copy of the input: parsers may keep what they are given.
[[nodiscard]] QByteArray inputBytes(const std::uint8_t* data, std::size_t size);

// The input split at its first newline: a short header line (a content type, a status) and
// the body. No newline: an empty header and the whole input as the body.
[[nodiscard]] std::pair<QByteArray, QByteArray> splitHeaderLine(const QByteArray& input);

// Runs a task whose awaits all complete at once (the targets' ports answer immediately).
template <typename T>
T finishTask(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
inline void finishTask(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

}  // namespace kestro::fuzz

// A property every input must keep; a breach is reported like a crash.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

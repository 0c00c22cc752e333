#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace kestro::host {

// Hands the heap's free pages back to the system once the start has settled. The start
// allocates and frees a great deal (answers parsed, pictures decoded, pages laid out and
// replaced); the allocator keeps what was freed inside the heap for reuse, so without this the
// idle program would carry those pages for its whole run.
class HeapTrim : public QObject {
public:
    static constexpr std::chrono::seconds kAfterStart{8};

    explicit HeapTrim(QObject* parent = nullptr);

    // Trims once, `delay` from now (the window has just been shown).
    void schedule(std::chrono::milliseconds delay = kAfterStart);

private:
    QTimer timer_;
};

}  // namespace kestro::host

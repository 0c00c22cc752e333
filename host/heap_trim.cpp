#include "host/heap_trim.h"

#include <malloc.h>

namespace kestro::host {

HeapTrim::HeapTrim(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    // Walks the free chunks once; on an idle heap of a few megabytes that is well under a frame.
    connect(&timer_, &QTimer::timeout, this, [] { malloc_trim(0); });
}

void HeapTrim::schedule(std::chrono::milliseconds delay) { timer_.start(delay); }

}  // namespace kestro::host

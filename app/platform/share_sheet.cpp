/*
 * Stands in for a share the user would see: it notes each request and answers at once with the
 * preset result or failure.
 */
#include "app/platform/share_sheet.h"

#include <QFile>

namespace kestro::platform {

QCoro::Task<ShareOutcome> RecordingShareSheet::shareFiles(std::vector<SharedFile> files,
                                                          QRect anchor) {
    FileShare share{files, {}, anchor};
    for (const auto& file : files) {
        QFile reader(file.path);
        // Read now, as callers may delete the files once the task completes. An unreadable file
        // adds an empty entry, keeping `contents` in step with `files`.
        share.contents.append(reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray());
    }
    fileShares_.push_back(std::move(share));
    if (failure_) co_return ShareOutcome{ShareResult::Unavailable, failure_};
    co_return ShareOutcome{answer_, std::nullopt};
}

QCoro::Task<ShareOutcome> RecordingShareSheet::shareText(QString text, QRect anchor) {
    textShares_.push_back({std::move(text), anchor});
    if (failure_) co_return ShareOutcome{ShareResult::Unavailable, failure_};
    co_return ShareOutcome{answer_, std::nullopt};
}

}  // namespace kestro::platform

#pragma once

#include <QCoroTask>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestro::platform {

// How a share ended. Callers that only hand something on may ignore it.
enum class ShareResult { Shared, Dismissed, Unavailable };

struct SharedFile {
    QString path;
    QString mimeType;  // such as "image/png"
};

// The end of a share, or why it could not be offered at all.
struct ShareOutcome {
    ShareResult result = ShareResult::Unavailable;
    std::optional<QString> failure;
};

// The share plug-in: hands files or a text to the user's choice of destination, anchored at a
// rectangle in global coordinates. The files must exist until the returned task completes.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual QCoro::Task<ShareOutcome> shareFiles(std::vector<SharedFile> files, QRect anchor) = 0;
    virtual QCoro::Task<ShareOutcome> shareText(QString text, QRect anchor) = 0;
};

// Records every share with what the files held at that moment, and answers as told (tests,
// the gallery).
class RecordingShareSheet : public ShareSheet {
public:
    struct FileShare {
        std::vector<SharedFile> files;
        QList<QByteArray> contents;  // read when the share was asked for; empty for a missing file
        QRect anchor;
    };
    struct TextShare {
        QString text;
        QRect anchor;
    };

    QCoro::Task<ShareOutcome> shareFiles(std::vector<SharedFile> files, QRect anchor) override;
    QCoro::Task<ShareOutcome> shareText(QString text, QRect anchor) override;

    [[nodiscard]] const std::vector<FileShare>& fileShares() const { return fileShares_; }
    [[nodiscard]] const std::vector<TextShare>& textShares() const { return textShares_; }
    void setAnswer(ShareResult answer) { answer_ = answer; }
    // A share that fails with this text instead of answering.
    void setFailure(std::optional<QString> failure) { failure_ = std::move(failure); }

private:
    std::vector<FileShare> fileShares_;
    std::vector<TextShare> textShares_;
    ShareResult answer_ = ShareResult::Shared;
    std::optional<QString> failure_;
};

}  // namespace kestro::platform

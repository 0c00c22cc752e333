#pragma once

#include "app/core/base/async.h"
#include "app/core/base/result.h"
#include "app/service/delete_later.h"
#include "app/service/tunnel_http_client.h"

#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestro::service {

namespace multipart_code {
inline const QString kFile = QStringLiteral("file");            // a file cannot be opened
inline const QString kTransport = QStringLiteral("transport");  // the address cannot carry it
}  // namespace multipart_code

// One file of a multipart body, read from disk while the body goes out.
struct MultipartFilePart {
    QString fieldName;
    QString fileName;
    QString path;
    QString contentType = QStringLiteral("application/octet-stream");
};

// A multipart/form-data POST: text fields first, then the files, each in the order given.
// The encoding sets "Content-Type"; `headers` name the others.
struct MultipartRequest {
    QUrl url;
    QList<QPair<QString, QString>> headers;
    QList<QPair<QString, QString>> fields;
    QList<MultipartFilePart> files;
};

// A multipart POST in flight. Its two stages are awaited apart, so that each can have a time
// limit of its own: the body going out, then the answer coming back. The reply is aborted
// when the upload is aborted or the last owner lets go of it.
class MultipartUpload {
public:
    // Opens every file first: one that cannot be read fails here, before anything is sent.
    // `idleLimit` bounds a transfer in which no byte moves.
    [[nodiscard]] static core::Result<std::shared_ptr<MultipartUpload>> start(
        MultipartRequest request, std::chrono::milliseconds idleLimit, qint64 maxAnswerBytes);

    MultipartUpload(const MultipartUpload&) = delete;
    MultipartUpload& operator=(const MultipartUpload&) = delete;
    ~MultipartUpload();

    // Stops the transfer; both stages then end with an error.
    void abort();
    [[nodiscard]] bool bodySent() const { return bodySent_.hasFired(); }
    [[nodiscard]] bool finished() const { return finished_.hasFired(); }

private:
    MultipartUpload() = default;
    void onUploadProgress(qint64 sent, qint64 total);
    void onFinished();

    friend QCoro::Task<std::optional<HttpClientError>> waitUntilBodySent(
        std::shared_ptr<MultipartUpload> upload);
    friend QCoro::Task<HttpOutcome> waitForUploadAnswer(std::shared_ptr<MultipartUpload> upload);

    HttpRequest request_;  // what the answer names: method, address and headers
    qint64 maxAnswerBytes_ = 0;
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager_;
    QPointer<QNetworkReply> reply_;
    std::shared_ptr<bool> tooLarge_;
    QList<QMetaObject::Connection> connections_;
    std::optional<HttpOutcome> outcome_;
    bool bodyWentOut_ = false;
    core::OneShotSignal bodySent_;
    core::OneShotSignal finished_;
};

// Completes once the whole body has gone out (none), or the request ended before that (its
// failure; an answer that came early counts as sent).
QCoro::Task<std::optional<HttpClientError>> waitUntilBodySent(
    std::shared_ptr<MultipartUpload> upload);
// Completes with the answer, read whole, or the failure.
QCoro::Task<HttpOutcome> waitForUploadAnswer(std::shared_ptr<MultipartUpload> upload);

}  // namespace kestro::service

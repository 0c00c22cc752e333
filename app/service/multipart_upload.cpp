/*
 * Sends a multipart/form-data POST and lets two coroutines wait for its stages apart. start()
 * opens the files, builds the body and posts it; the reply's uploadProgress and finished signals
 * then lead to onUploadProgress and onFinished, which record the result and fire the one-shot
 * signals bodySent_ and finished_. The waiters look at hasFired() before they wait, so they may be
 * called before or after the event. They hold the upload by shared pointer, which keeps it from
 * being destroyed, and so aborted, while they wait.
 */
#include "app/service/multipart_upload.h"

#include "app/service/http_read_checks.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace kestro::service {

namespace {

// A name or file name inside the quotes of Content-Disposition, escaped as browsers do.
QByteArray dispositionValue(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // A raw quote would end the quoted value and a CR or LF the header line: a"b.txt goes out as
    // a%22b.txt. A '%' already in the text stays as it is.
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return bytes;
}

QHttpPart textPart(const QString& name, const QString& value) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + dispositionValue(name) + '"');
    part.setBody(value.toUtf8());
    return part;
}

core::Result<QHttpPart> filePart(const MultipartFilePart& file, QObject* owner) {
    const QFileInfo info(file.path);
    if (!info.isFile()) {
        return core::Error{
            multipart_code::kFile,
            QStringLiteral("Cannot open file, path = '%1' (not a file)").arg(file.path)};
    }
    // The device is a child of the body, so it is freed with it on the error return too, and stays
    // open for as long as the body is read.
    auto* device = new QFile(file.path, owner);
    if (!device->open(QIODevice::ReadOnly)) {
        return core::Error{multipart_code::kFile,
                           QStringLiteral("Cannot open file, path = '%1' (%2)")
                               .arg(file.path, device->errorString())};
    }
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"" + dispositionValue(file.fieldName) + "\"; filename=\"" +
                          dispositionValue(file.fileName) + '"');
    part.setRawHeader("Content-Type", file.contentType.toUtf8());
    part.setBodyDevice(device);
    return part;
}

}  // namespace

core::Result<std::shared_ptr<MultipartUpload>> MultipartUpload::start(
    MultipartRequest request, std::chrono::milliseconds idleLimit, qint64 maxAnswerBytes) {
    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : request.fields) body->append(textPart(name, value));
    for (const auto& file : request.files) {
        auto part = filePart(file, body.get());
        if (!part) return part.error();
        body->append(*part);
    }

    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<MultipartUpload> upload(new MultipartUpload());
    upload->maxAnswerBytes_ = maxAnswerBytes;
    upload->request_.method = QStringLiteral("POST");
    upload->request_.url = request.url;
    upload->request_.headers = request.headers;
    upload->request_.limit = idleLimit;
    upload->manager_.reset(new QNetworkAccessManager());

    QNetworkRequest outgoing(request.url);
    outgoing.setTransferTimeout(static_cast<int>(idleLimit.count()));
    for (const auto& [name, value] : request.headers) {
        // Qt writes this header itself with the boundary that separates the parts; a caller's
        // value would lack that boundary.
        if (name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0) continue;
        outgoing.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    QNetworkReply* reply = upload->manager_->post(outgoing, body.get());
    body.release()->setParent(reply);  // the body must live as long as its reply
    upload->reply_ = reply;
    upload->tooLarge_ = abortPastBodyCap(reply, maxAnswerBytes);
    // A raw pointer, because a shared one inside the reply's connections would make the upload own
    // itself. It cannot dangle: the destructor cuts these connections.
    MultipartUpload* raw = upload.get();
    upload->connections_ << QObject::connect(
        reply, &QNetworkReply::uploadProgress, reply,
        [raw](qint64 sent, qint64 total) { raw->onUploadProgress(sent, total); });
    upload->connections_ << QObject::connect(reply, &QNetworkReply::finished, reply,
                                             [raw] { raw->onFinished(); });
    return upload;
}

MultipartUpload::~MultipartUpload() {
    // Disconnecting comes first: abort() emits finished, which would otherwise run onFinished on
    // an object being destroyed.
    for (const auto& connection : connections_) QObject::disconnect(connection);
    if (reply_ && !reply_->isFinished()) reply_->abort();
}

void MultipartUpload::abort() {
    // The connections are still in place here, so the finished signal that aborting emits reaches
    // onFinished, which stores the outcome and wakes both stages.
    if (reply_ && !reply_->isFinished()) reply_->abort();
}

void MultipartUpload::onUploadProgress(qint64 sent, qint64 total) {
    // With a total of 500, a report of 200 returns here and one of 500 goes on; a total of 0 or -1
    // says nothing about the body.
    if (total <= 0 || sent < total) return;
    bodyWentOut_ = true;
    bodySent_.fire();
}

void MultipartUpload::onFinished() {
    if (outcome_ || !reply_) return;
    // Stored before the signals fire, since a resumed waiter reads outcome_ straight away.
    outcome_ = readFinishedReply(*reply_, *tooLarge_, maxAnswerBytes_, request_);
    bodyWentOut_ = bodyWentOut_ || std::holds_alternative<HttpResponse>(*outcome_);
    // Fired on failure as well, or waitUntilBodySent would never resume when the request ends
    // before its body is out.
    bodySent_.fire();
    finished_.fire();
}

QCoro::Task<std::optional<HttpClientError>> waitUntilBodySent(
    std::shared_ptr<MultipartUpload> upload) {
    if (!upload->bodySent_.hasFired()) {
        auto sent = upload->bodySent_.wait();
        co_await sent;
    }
    // A failure after the body went out is not reported here; waitForUploadAnswer hands it over.
    if (!upload->bodyWentOut_ && upload->outcome_ &&
        std::holds_alternative<HttpClientError>(*upload->outcome_)) {
        co_return std::as_const(std::get<HttpClientError>(*upload->outcome_));
    }
    co_return std::nullopt;
}

QCoro::Task<HttpOutcome> waitForUploadAnswer(std::shared_ptr<MultipartUpload> upload) {
    if (!upload->finished_.hasFired()) {
        auto done = upload->finished_.wait();
        co_await done;
    }
    co_return std::as_const(*upload->outcome_);  // QCoro moves from lvalues
}

}  // namespace kestro::service

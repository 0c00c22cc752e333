/*
 * Keeps a JSON object of controls, looked up by operation name, and appends received operations to
 * a record file. The constructor fills both settings from the configuration. After followInput, a
 * socket notifier runs readInput from the event loop, and each complete input line replaces the
 * controls, while the record path stays as it was.
 */
#include "tunnel/helper/test_controls.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace kestro::tunnel {

namespace {
constexpr int kInputChunk = 4096;
constexpr char kApplied[] = "controls applied\n";
}  // namespace

TestControls::TestControls(const QByteArray& configuration) {
    const QJsonObject document = QJsonDocument::fromJson(configuration).object();
    controls_ = document.value("controls").toObject();
    recordPath_ = document.value("record").toString();
}

TestControls::~TestControls() = default;

QJsonObject TestControls::of(const QString& operation) const {
    return controls_.value(operation).toObject();
}

void TestControls::record(const QString& operation, const QStringList& arguments) const {
    if (recordPath_.isEmpty()) return;
    QFile file(recordPath_);
    if (!file.open(QIODevice::Append)) return;
    const QJsonObject line{{"op", operation}, {"args", QJsonArray::fromStringList(arguments)}};
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

void TestControls::followInput() {
    if (input_) return;
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input_.get(), &QSocketNotifier::activated, input_.get(),
                     [this] { readInput(); });
}

void TestControls::readInput() {
    char chunk[kInputChunk];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof(chunk));
    if (n <= 0) {
        // At end of input the descriptor keeps reporting readable, so an enabled notifier would
        // fire without pause.
        input_->setEnabled(false);  // the test let go of our input
        return;
    }
    pending_.append(chunk, qsizetype(n));
    qsizetype end = 0;
    // One read may bring several lines or part of one. After "{}\n{" the first line is applied and
    // "{" waits in pending_ for the rest.
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        // The line is the controls object itself, without the "controls" wrapper of the
        // configuration, and it replaces the old set instead of merging.
        controls_ = QJsonDocument::fromJson(line).object();
        std::fputs(kApplied, stdout);
        std::fflush(stdout);
    }
}

}  // namespace kestro::tunnel

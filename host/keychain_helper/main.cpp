// Keeps the desktop keychain (the Secret Service, through QtKeychain and libsecret) out of the
// program. The application library starts it when it needs the keychain and closes its input
// once no call has come for a while, so that an idle program maps none of the libraries and
// threads under the keychain.
//
// One JSON object a line, requests on standard input and answers on standard output:
//   {"id": 1, "op": "read" | "write" | "delete", "service": "...", "key": "...", "value": "..."}
//   {"id": 1, "status": "ok" | "missing" | "unavailable" | "failed", "text": "...",
//    "message": "..."}
// Answers go out as the keychain gives them, not in request order. It ends when its input
// ends, once every call under way has answered.

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <qt6keychain/keychain.h>

#include <unistd.h>

namespace {

constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

class KeychainServer : public QObject {
public:
    KeychainServer() : input_(STDIN_FILENO, QSocketNotifier::Read) {
        output_.open(stdout, QIODevice::WriteOnly);
        connect(&input_, &QSocketNotifier::activated, this, &KeychainServer::readInput);
    }

private:
    void readInput() {
        char chunk[16384];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            input_.setEnabled(false);
            inputEnded_ = true;
            endWhenIdle();
            return;
        }
        buffer_.append(chunk, got);
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            handle(line);
        }
        if (buffer_.size() > kMaxRequestBytes) QCoreApplication::exit(2);  // not a client of ours
    }

    void handle(const QByteArray& line) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        const QJsonValue id = request.value(QLatin1String("id"));
        const QString op = request.value(QLatin1String("op")).toString();
        const QString service = request.value(QLatin1String("service")).toString();
        QKeychain::Job* job = nullptr;
        if (op == QLatin1String("read")) {
            job = new QKeychain::ReadPasswordJob(service);
        } else if (op == QLatin1String("write")) {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(request.value(QLatin1String("value")).toString());
            job = write;
        } else if (op == QLatin1String("delete")) {
            job = new QKeychain::DeletePasswordJob(service);
        } else {
            answer(id, QStringLiteral("failed"), {}, QStringLiteral("unknown request"));
            return;
        }
        job->setKey(request.value(QLatin1String("key")).toString());
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        ++running_;
        connect(job, &QKeychain::Job::finished, this, [this, id](QKeychain::Job* finished) {
            --running_;
            QString text;
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
                text = read->textData();
            }
            answer(id, status(finished->error()), text, finished->errorString());
            endWhenIdle();
        });
        job->start();
    }

    static QString status(QKeychain::Error error) {
        switch (error) {
            case QKeychain::NoError:
                return QStringLiteral("ok");
            case QKeychain::EntryNotFound:
                return QStringLiteral("missing");
            case QKeychain::NoBackendAvailable:
            case QKeychain::NotImplemented:
                return QStringLiteral("unavailable");
            default:
                return QStringLiteral("failed");
        }
    }

    void answer(const QJsonValue& id, const QString& status, const QString& text,
                const QString& message) {
        QJsonObject reply{{QStringLiteral("id"), id}, {QStringLiteral("status"), status}};
        if (!text.isEmpty()) reply.insert(QStringLiteral("text"), text);
        if (status != QLatin1String("ok")) reply.insert(QStringLiteral("message"), message);
        output_.write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
        output_.flush();
    }

    void endWhenIdle() {
        if (inputEnded_ && running_ == 0) QCoreApplication::quit();
    }

    QSocketNotifier input_;
    QFile output_;
    QByteArray buffer_;
    int running_ = 0;
    bool inputEnded_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    KeychainServer server;
    return QCoreApplication::exec();
}

#pragma once

#include "engine/async_completion.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class QProcess;

namespace kestro::platform {

// What the keychain helper said of one call: its status ("ok", "missing", "unavailable",
// "failed"), the text read and the keychain's own message.
struct KeychainAnswer {
    QString status;
    QString text;
    QString message;
};

// The keychain helper program (kestro-keychain beside the application library), which holds
// the desktop keychain's libraries so that this process does not. It is started by the first
// call and its input is closed once `idle` has passed without one; a later call starts it
// anew. Calls are answered in any order; a helper that ends fails the calls it had.
class KeychainHelper : public QObject {
    Q_OBJECT
public:
    explicit KeychainHelper(std::chrono::milliseconds idle, QString program = {},
                            QObject* parent = nullptr);
    ~KeychainHelper() override;

    // One call ("read", "write", "delete"); none when no answer came within `limit`.
    QCoro::Task<std::optional<KeychainAnswer>> call(QString op, QString service, QString key,
                                                    QString value, std::chrono::milliseconds limit);

    // Whether a helper process runs for this object (tests).
    [[nodiscard]] bool isRunning() const { return process_ != nullptr; }

signals:
    // The helper process ended, whether it was let go or failed.
    void ended();

private:
    bool start();
    void readAnswers();
    void failAll(const QString& message);
    void letGo();

    const std::chrono::milliseconds idle_;
    const QString program_;
    QProcess* process_ = nullptr;
    QByteArray received_;
    QHash<qint64, engine::AsyncCompletion<KeychainAnswer>> waiting_;
    qint64 nextId_ = 1;
    QTimer idleTimer_;
};

}  // namespace kestro::platform

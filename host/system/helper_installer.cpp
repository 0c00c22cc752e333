/*
 * Installs the helper by running the shipped program with "--install", directly or through pkexec.
 * The steps run in order and pass state on: createEmpty() decides whether an administrator is
 * needed and finds pkexec, acquireRight() finds the program of the polkit action, and bless()
 * builds the command from both and waits for it. authorizationRefused() then tells a refused
 * prompt from other failures.
 */
#include "host/system/helper_installer.h"

#include "host/system/polkit_action.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace kestro::host {

namespace {
Q_LOGGING_CATEGORY(lcInstall, "kestro.host.helper_install")

// pkexec's exit codes when the prompt was dismissed or the user is not authorized.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
}  // namespace

BlessingAuthorization::BlessingAuthorization(Setup setup) : setup_(std::move(setup)) {}

// For "/home/u/.local/bin/tool" with no "bin" yet, the loop stops at "/home/u/.local", whose owner
// and write access decide.
bool BlessingAuthorization::inUsersOwnFolders(const QString& path) {
    // The nearest folder that exists decides: the copy creates the rest.
    QFileInfo folder(QFileInfo(path).absolutePath());
    while (!folder.exists() && !folder.isRoot()) folder = QFileInfo(folder.absolutePath());
    return folder.exists() && folder.ownerId() == ::getuid() && folder.isWritable();
}

bool BlessingAuthorization::createEmpty() {
    if (setup_.installPath.isEmpty() || !QFileInfo(setup_.shippedHelper).isExecutable()) {
        return false;
    }
    needsAdministrator_ = !inUsersOwnFolders(setup_.installPath);
    if (!needsAdministrator_) return true;
    pkexec_ = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    return !pkexec_.isEmpty();
}

bool BlessingAuthorization::acquireRight(const QString&) {
    // pkexec grants the right and runs the copy in one prompt, during bless().
    if (!needsAdministrator_) return true;
    if (pkexec_.isEmpty()) return false;
    const auto action = PolkitAction::find(setup_.actionId, setup_.actionsFolder);
    if (!action || !QFileInfo(action->program).isExecutable()) {
        qCWarning(lcInstall).noquote()
            << "no polkit action" << setup_.actionId << "with an installed program";
        return false;
    }
    administratorProgram_ = action->program;
    return true;
}

std::optional<QString> BlessingAuthorization::bless(const QString&) {
    // Cleared first, so that a retry does not report the refusal of an earlier attempt.
    refused_ = false;
    QStringList arguments{QStringLiteral("--install"), setup_.installPath};
    arguments += setup_.helperArguments;
    QString program = setup_.shippedHelper;
    if (needsAdministrator_) {
        if (administratorProgram_.isEmpty()) return QStringLiteral("The right was not acquired.");
        // pkexec picks the action by its program and shows the action's message.
        arguments.prepend(administratorProgram_);
        // The command becomes: pkexec, the action's program, "--install", the install path, the
        // helper arguments. Without an administrator it is the shipped helper followed by the same
        // arguments from "--install" on.
        program = pkexec_;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(int(std::chrono::milliseconds(std::chrono::seconds(5)).count()))) {
        return QStringLiteral("The helper could not be started.");
    }
    // The limit also covers the time the user spends at the prompt, 120000 ms by default, and the
    // calling thread is blocked meanwhile.
    if (!process.waitForFinished(int(setup_.promptLimit.count()))) {
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("The installation did not finish in time.");
    }
    // Checked before the exit code, which means something only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("The installation ended abnormally.");
    }
    const int code = process.exitCode();
    // These codes mean a refusal only when pkexec was run. A helper run directly that exits with
    // 127 is reported below as a failure with code 127.
    if (needsAdministrator_ && (code == kPkexecDismissed || code == kPkexecNotAuthorized)) {
        refused_ = true;
        return QStringLiteral("The authorization was refused.");
    }
    if (code != 0) return QStringLiteral("The installation failed (code %1).").arg(code);
    return std::nullopt;
}

}  // namespace kestro::host

#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kestro::host {

// The three steps of installing the helper tool, as the system's authorization and
// blessing services offer them. Each step answers whether it worked.
class HelperAuthorization {
public:
    virtual ~HelperAuthorization() = default;
    // An empty authorization reference.
    virtual bool createEmpty() = 0;
    // The right to install the tool; may prompt the user.
    virtual bool acquireRight(const QString& right) = 0;
    // Copies the shipped tool into place under `label` and starts it; the system's error
    // text when that fails.
    virtual std::optional<QString> bless(const QString& label) = 0;
    // After a failed bless(): the user dismissed or was refused the prompt.
    [[nodiscard]] virtual bool authorizationRefused() const { return false; }
};

// The polkit action the package installs for installing and upgrading the helper.
inline constexpr char kInstallHelperAction[] = "com.kestrovpn.KestroVPN.install-helper";

// Blessing on this platform: the shipped helper copies itself to `installPath` and starts
// there. Outside the user's own folders this runs through pkexec on the program of the
// installed polkit action, whose prompt shows the action's message; with no such action
// nothing is run as an administrator. Inside them it runs as the user.
class BlessingAuthorization : public HelperAuthorization {
public:
    struct Setup {
        QString shippedHelper;  // the daemon program that ships with the host
        QString installPath;
        QStringList helperArguments;  // socket, core, users and key for the installed copy
        std::chrono::milliseconds promptLimit = std::chrono::minutes(2);
        QString actionId = QString::fromLatin1(kInstallHelperAction);
        QString actionsFolder;  // the polkit policies; empty: the system's
    };
    explicit BlessingAuthorization(Setup setup);

    bool createEmpty() override;
    bool acquireRight(const QString& right) override;
    std::optional<QString> bless(const QString& label) override;
    [[nodiscard]] bool authorizationRefused() const override { return refused_; }

    // Whether `path` lies in a folder the user owns and may write, so no prompt is needed.
    [[nodiscard]] static bool inUsersOwnFolders(const QString& path);

private:
    Setup setup_;
    bool needsAdministrator_ = false;
    QString pkexec_;
    QString administratorProgram_;  // the action's program
    bool refused_ = false;
};

}  // namespace kestro::host

#pragma once

#include "app/membership/poster_email.h"

#include <QCoroTask>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kestro::account {
class EmailField;
class UserModel;
}  // namespace kestro::account
namespace kestro::core {
class Navigator;
}
namespace kestro::platform {
class Clipboard;
class DownloadsFolder;
class ShareSheet;
}  // namespace kestro::platform

namespace kestro::membership {

// The platform services the poster actions use; each defaults to the registry's.
struct PosterPlatform {
    std::shared_ptr<platform::Clipboard> clipboard;
    platform::ShareSheet* shareSheet = nullptr;
    platform::DownloadsFolder* downloads = nullptr;
};
// The given services with the registry's (registered on first use) in the gaps.
[[nodiscard]] PosterPlatform resolvePosterPlatform(PosterPlatform given = {});

struct PosterActionsInputs {
    std::function<void()> shareAction;
    std::function<void()> saveAction;
    std::optional<QString> link;
    QString linkLabel;
    std::optional<QString> code;
    QString codeLabel;
    QString kind;
    // The page's fields: what they hold when the e-mail goes out is sent.
    std::function<QString()> signature;
    std::function<QString()> message;
    QPointer<account::UserModel> user;
    PosterPlatform platform;
    std::function<core::Navigator*()> navigator;  // none: the root navigator
    PosterEmailLimits limits;
};

// The action card under the poster: save and share, the e-mail section (with a code), the
// link section (with a link) and the code section (with a code).
class PosterActions : public QWidget {
    Q_OBJECT
public:
    explicit PosterActions(PosterActionsInputs inputs, QWidget* parent = nullptr);

    [[nodiscard]] bool sending() const { return sending_; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return errorText_; }
    [[nodiscard]] account::EmailField* emailField() const { return email_; }

    // The e-mail button's action.
    void sendEmail();

signals:
    void emailSent(const QString& address);

private:
    QWidget* buildSaveRow();
    QWidget* buildEmailSection();
    QWidget* buildLinkSection();
    QWidget* buildCodeSection();
    void setSending(bool sending);
    void showError(std::optional<QString> text);
    QCoro::Task<> awaitEmail(PosterEmail email, PosterEmailCallbacks callbacks);
    void onEmailSent(const QString& address);
    void onEmailFailed(const service::ApiException& error);
    void shareLink();

    PosterActionsInputs inputs_;
    account::EmailField* email_ = nullptr;
    QLabel* emailError_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* emailButton_ = nullptr;
    bool sending_ = false;
    std::optional<QString> errorText_;
};

// Saves the poster into the Downloads folder as a new file, "kestro_poster.png" or the first
// free "kestro_poster (N).png", and, while `context` is shown, tells the user in a snack bar:
// `savedMessage` of the name written, or "image_save_fail_msg".
QCoro::Task<> savePoster(QPointer<QWidget> context, QPointer<QWidget> poster,
                         std::function<QString(const QString& fileName)> savedMessage,
                         platform::DownloadsFolder* downloads);

// Renders the poster as "kestro_poster.png" into `directory`, replacing a file of that name
// (for a directory of our own); none when nothing was written.
[[nodiscard]] std::optional<QString> renderPosterToPngFile(QWidget* poster,
                                                           const QString& directory);

// Shares the rendered poster from a private temporary directory that is gone once the share
// has returned.
QCoro::Task<> sharePosterImage(QPointer<QWidget> context, QPointer<QWidget> poster,
                               platform::ShareSheet* sheet);

// Where a share panel opens: the context's box, else the window's, in global coordinates;
// (0, 0, 1, 1) when neither has an area.
[[nodiscard]] QRect shareAnchorRect(QWidget* context);

// "share_fail_msg" with `detail`, for 4 s.
void shareFailedSnack(QWidget* context, const QString& detail);

}  // namespace kestro::membership

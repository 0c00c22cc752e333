/*
 * Shows a card with the backup address and saves a picture of that card as a PNG file. The card is
 * built once, in the constructor, with either a QR code or the address as text; the save button
 * lies outside it and so is not in the picture. A press starts a chain of coroutines that renders
 * the card, writes the file, reports the outcome in a snack bar and then closes the dialog around
 * the page. The page can be destroyed while the chain waits, so the steps after a wait go through
 * guarded pointers.
 */
#include "app/ui_kit/pages/backup_domain_page.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/platform/app_directories.h"
#include "app/platform/qr_codes.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/snack_bar.h"
#include "app/ui_kit/view_image.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {

const core::Logger backupLog("BackupDomainPage");

// The service's public web address, shown when the configuration names no backup domain.
const QString kBuiltInBackupDomain = QStringLiteral("https://www.kestrovpn.example");
constexpr int kBackupNameSize = 20;
constexpr int kBackupTitleSize = 16;
constexpr int kBackupTextSize = 16;
constexpr int kBackupCardRadius = 8;
constexpr int kBackupCardInset = 10;
constexpr int kBackupQrBoxHeight = 187;
// 187 - 2 * 10 = 167 pixels, so the code and its padding together fill the box height exactly.
constexpr int kBackupQrSide = kBackupQrBoxHeight - 2 * kBackupCardInset;
constexpr int kBackupTextMargin = 16;
constexpr int kBackupButtonGap = 20;
constexpr int kBackupButtonHeight = 50;
constexpr int kBackupButtonLabelSize = 20;
constexpr int kBackupCardGap = 10;
constexpr auto kBackupSnackDuration = std::chrono::seconds(4);

QLabel* backupLabel(const QString& text, int size, const QColor& color, QWidget* parent) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    TextStyle{size, QFont::Bold, color}.applyTo(label);
    return label;
}

}  // namespace

// Read from the configuration at each call. The page calls it once while building its card, so a
// later change does not alter a card already on screen.
QString backupDomainAddress() {
    const QString configured = core::RemoteConfig::current().text("backup_domain");
    return configured.isEmpty() ? kBuiltInBackupDomain : configured;
}

// An empty text or a side below 1 gives none without a log entry; a failure of the encoder is
// logged. In either case buildCard falls back to showing the address as text.
std::optional<QImage> backupQrImage(const QString& text, int side) {
    if (text.isEmpty() || side <= 0) return std::nullopt;
    auto drawn = platform::QrCodes::encode(text, side, 1);
    // The encoder returns either an error text or the image, so the text is ruled out before the
    // image is taken.
    if (auto* failure = std::get_if<QString>(&drawn)) {
        backupLog.warning(QStringLiteral("QR code not made: %1").arg(*failure));
        return std::nullopt;
    }
    return std::get<QImage>(std::move(drawn));
}

BackupDomainPage::BackupDomainPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("backupDomainPage"));
    const auto& theme = currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    card_ = buildCard();
    column->addWidget(card_, 0, Qt::AlignHCenter);
    column->addSpacing(kBackupCardGap + kBackupButtonGap);
    save_ = new QPushButton(
        core::Translator::instance().translate(QStringLiteral("share_action_code_save")), this);
    save_->setObjectName(QStringLiteral("backupSaveButton"));
    save_->setFixedHeight(kBackupButtonHeight);
    applyButtonStyle(save_, themedButtonStyle(theme, ButtonStyle::kFullWidth, kBackupButtonHeight,
                                              defaultButtonShape(theme)));
    save_->setFont(appFont(kBackupButtonLabelSize, QFont::Bold));
    connect(save_, &QPushButton::clicked, this, &BackupDomainPage::onSave);
    column->addWidget(save_);
    // The page may shrink but not grow beyond its preferred height, so a taller container does not
    // stretch it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QWidget* BackupDomainPage::buildCard() {
    const auto& translator = core::Translator::instance();
    const QColor primary = themeAccentColor(currentTheme());
    // The card's background is white in every theme, so its body text is a fixed black and not a
    // theme colour that could be too light to read on it.
    const QColor black(Qt::black);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("backupCard"));
    // The selector names the card's object name, which keeps this style off the labels inside;
    // renaming the object would lose the white background.
    card->setStyleSheet(QStringLiteral("#backupCard { background: #FFFFFF; border-radius: %1px; }")
                            .arg(kBackupCardRadius));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kBackupCardInset, kBackupCardInset, kBackupCardInset,
                               kBackupCardInset);
    column->setSpacing(0);
    column->addWidget(backupLabel(translator.appDisplayName(), kBackupNameSize, primary, card));
    column->addWidget(backupLabel(translator.translate(QStringLiteral("backup_domain")),
                                  kBackupTitleSize, primary, card));
    const QString address = backupDomainAddress();
    if (const auto qr = backupQrImage(address, kBackupQrSide)) {
        auto* box = ui_kit::plainLabel(card);
        box->setObjectName(QStringLiteral("backupQrCode"));
        box->setPixmap(QPixmap::fromImage(*qr));
        box->setAlignment(Qt::AlignCenter);
        // Equals the code's 167 pixels plus 10 of padding above and below.
        box->setMaximumHeight(kBackupQrBoxHeight);
        box->setStyleSheet(
            QStringLiteral("background: #FFFFFF; border-radius: %1px; padding: %2px;")
                .arg(kBackupCardRadius)
                .arg(kBackupCardInset));
        // The picture carries no text, so this gives the address to screen readers.
        box->setAccessibleName(address);
        column->addWidget(box, 0, Qt::AlignHCenter);
        showsQrCode_ = true;
    } else {
        // Without a QR code the address itself is shown, so the card stays useful and can still be
        // saved.
        column->addSpacing(kBackupTextMargin);
        auto* text = backupLabel(address, kBackupTextSize, black, card);
        text->setObjectName(QStringLiteral("backupAddress"));
        column->addWidget(text);
        column->addSpacing(kBackupTextMargin);
    }
    column->addWidget(backupLabel(translator.translate(QStringLiteral("backup_domain_desc")),
                                  kBackupTextSize, black, card));
    return card;
}

// The analytics event records the press and does not depend on whether the save succeeds.
void BackupDomainPage::onSave() {
    core::spawnGuarded(saveAndClose());
    core::logRegisteredAnalyticsEvent(QStringLiteral("save_backup_domain"));
}

// Signals and closes after a failed save as well as a successful one; the snack bar is what tells
// them apart.
QCoro::Task<> BackupDomainPage::saveAndClose() {
    // Taken before the first wait, because `this` may be gone when the coroutine resumes. After
    // the wait only this pointer is used.
    QPointer<BackupDomainPage> self(this);
    core::TranslateOptions file;
    file.values["file"] = core::toStd(kBackupQrFileName);
    const QString success =
        core::Translator::instance().translate(QStringLiteral("backup_domain_qr_saved"), file);
    auto saving = saveBackupQrImage(self.data(), card_, kBackupQrFileName, success);
    co_await saving;
    if (!self) co_return;
    // A slot of this signal may destroy the page, which is why the pointer is tested again before
    // closing.
    emit self->saveFinished();
    // The dialog that shows the page closes once the save is done, if it is still open.
    if (self && DialogOverlay::of(self)) DialogOverlay::closeFrom(self, std::nullopt);
}

// Contains no wait of its own, so the card is rendered and written on the caller's thread before
// the call returns.
QCoro::Task<std::optional<QString>> saveWidgetAsPng(QPointer<QWidget> card, QString fileName,
                                                    QString directory) {
    co_return writeViewImage(card.data(), directory, fileName);
}

QCoro::Task<> saveBackupQrImage(QPointer<QWidget> page, QPointer<QWidget> card, QString fileName,
                                QString successMessage) {
    const QString downloads = platform::downloadsDirectory();
    std::optional<QString> saved;
    // Without a Downloads folder nothing is written and `saved` stays empty, which leads to the
    // failure message.
    if (!downloads.isEmpty()) {
        auto writing = saveWidgetAsPng(card, fileName, downloads);
        saved = co_await writing;
    }
    // A page that was closed or hidden meanwhile gets no message, though the file may well have
    // been written. The caller must therefore close the dialog only after this coroutine has
    // ended.
    if (!page || !page->isVisible()) co_return;
    const QString message =
        saved ? successMessage
              : core::Translator::instance().translate(QStringLiteral("image_save_fail_msg"));
    // Shown on the window and not on the page, which saveAndClose closes right afterwards. An
    // empty translation shows nothing.
    if (!message.isEmpty()) SnackBar::show(page->window(), message, kBackupSnackDuration);
}

}  // namespace kestro::ui_kit

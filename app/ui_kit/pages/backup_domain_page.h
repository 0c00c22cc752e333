#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace kestro::ui_kit {

// The name the saved card gets in the Downloads folder.
inline const QString kBackupQrFileName = QStringLiteral("kestro_backup_qr_code.png");

// The backup address: the remote "backup_domain", else the service's public web address.
[[nodiscard]] QString backupDomainAddress();

// The QR code of `text`, `side` pixels square; none when it cannot be encoded.
[[nodiscard]] std::optional<QImage> backupQrImage(const QString& text, int side);

// The backup-domain card (brand name, title, the address as a QR code, description) and
// the button that saves the card as a PNG image in the Downloads folder.
class BackupDomainPage : public QWidget {
    Q_OBJECT
public:
    explicit BackupDomainPage(QWidget* parent = nullptr);

    // The card that is saved.
    [[nodiscard]] QWidget* card() const { return card_; }
    [[nodiscard]] bool showsQrCode() const { return showsQrCode_; }

signals:
    // The save started from the button has finished, saved or not.
    void saveFinished();

private:
    QWidget* buildCard();
    void onSave();
    QCoro::Task<> saveAndClose();

    QWidget* card_ = nullptr;
    QPushButton* save_ = nullptr;
    bool showsQrCode_ = false;
};

// Renders `card` into `directory`/`fileName` (an existing file is overwritten); the path
// written, or none after a failure, which is logged and leaves no partial file.
QCoro::Task<std::optional<QString>> saveWidgetAsPng(QPointer<QWidget> card, QString fileName,
                                                    QString directory);

// Saves `card` in the Downloads folder and, while `page` is still shown, tells the user
// the outcome in a snack bar: `successMessage`, or "image_save_fail_msg".
QCoro::Task<> saveBackupQrImage(QPointer<QWidget> page, QPointer<QWidget> card, QString fileName,
                                QString successMessage);

}  // namespace kestro::ui_kit

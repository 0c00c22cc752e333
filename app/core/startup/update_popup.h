#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace kestro::core {

// The installer popup: download progress as a ring with the percent, the failure's text,
// and once the 30 s timer has run out (or a failure stopped it) the web download button.
class UpdatePopup : public QFrame {
    Q_OBJECT
public:
    UpdatePopup(QString title, QString downloadLink, std::chrono::milliseconds webDownloadAfter,
                QWidget* parent = nullptr);

    [[nodiscard]] const QString& downloadLink() const { return downloadLink_; }
    [[nodiscard]] double percent() const { return percent_; }
    [[nodiscard]] const std::optional<QString>& messageKey() const { return messageKey_; }
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] bool timerRunning() const;

    // A progress report: with a known total, percent := received / total * 100.
    void reportProgress(qint64 received, qint64 total);
    void stopTimer();
    // In one rebuild: the download link opens once on the first failure, the key is shown
    // and the dismiss button appears.
    void fail(const QString& key);

signals:
    void firstFrameShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    QString downloadLink_;
    double percent_ = 0;
    std::optional<QString> messageKey_;
    std::optional<bool> openLinkOnce_;
    bool failed_ = false;
    bool firstFrame_ = true;
    QTimer* timer_;
    QLabel* title_;
    QWidget* ring_;
    QLabel* percentLabel_;
    QLabel* message_;
    QPushButton* dismiss_;
    QPushButton* webDownload_;
};

// Downloads the installer for the popup and hands it to the native side; a failure shows
// its key in the popup.
QCoro::Task<> installUpdate(QPointer<UpdatePopup> popup);

}  // namespace kestro::core

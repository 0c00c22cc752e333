/*
 * Declares a page whose loading ends with the image shown or with a failure; callers can ask for
 * either, and both are false while a fetch is running.
 */
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QWidget>

class QGraphicsView;
class QGraphicsScene;
class QLabel;

namespace kestro::support_chat {

// A full-screen page showing one picture that can be zoomed and panned.
class ImageViewer : public QWidget {
    Q_OBJECT
public:
    explicit ImageViewer(QString address, QWidget* parent = nullptr);

    [[nodiscard]] bool imageShown() const { return !image_.isNull(); }
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] QGraphicsView* view() const { return view_; }
    void zoomBy(double factor);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> loadNetwork(QString address);
    void showImage(const QImage& image);
    void showFailure();
    void fitImage();
    void closePage();

    QString address_;
    QImage image_;
    bool failed_ = false;
    // Set by the first zoomBy and not reset, after which a resize no longer fits the picture.
    bool userZoomed_ = false;
    QGraphicsScene* scene_;
    QGraphicsView* view_;
    QLabel* status_;
    // Stays null for a local file, so it is tested before use.
    QWidget* spinner_ = nullptr;
};

}  // namespace kestro::support_chat

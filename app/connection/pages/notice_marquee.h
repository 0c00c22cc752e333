#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QTimer;

namespace kestro::connection {

// A text that runs across the widget from right to left without end, at a fixed speed with
// a fixed gap between its repetitions. A click emits `tapped`.
class NoticeMarquee : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPointsPerSecond = 50.0;
    static constexpr int kGap = 100;

    explicit NoticeMarquee(QString text, QWidget* parent = nullptr);

    [[nodiscard]] const QString& text() const { return text_; }
    // How far the text has run, in points, within one repetition.
    [[nodiscard]] double offset() const { return offset_; }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void advance();

    QString text_;
    QTimer* frames_;
    QElapsedTimer clock_;
    double offset_ = 0;
};

}  // namespace kestro::connection

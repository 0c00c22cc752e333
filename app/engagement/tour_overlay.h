#pragma once

#include "app/engagement/tour_record.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;
class QToolButton;

namespace kestro::engagement {

// How a step's image is scaled into its area.
enum class TourImageFit { Fill, Contain, Cover, FitWidth, FitHeight, None, ScaleDown };

// The fit of a name; "cover" for an unknown or missing one.
[[nodiscard]] TourImageFit tourImageFitOf(const QString& name);
// Where an image of `image` size lands inside `area` with that fit.
[[nodiscard]] QRectF fittedImageRect(const QSizeF& image, const QRectF& area, TourImageFit fit);

// One step of a tour: its picture, where the picture, the close control and the buttons sit,
// its shadow colour and the label of its next button.
struct TourStep {
    QString media;
    TourStepPosition content;
    TourStepPosition skip;
    TourStepPosition controller;
    QColor shadow = QColor::fromRgba(kTourDefaultShadow);
    TourImageFit fit = TourImageFit::Cover;
    QString nextLabel;
    QString previousLabel;
};

// The rectangle a positioned part takes inside `bounds`: a side with a value pins that
// edge; with neither side of an axis the part starts at the near edge with its own extent.
[[nodiscard]] QRect positionedRect(const TourStepPosition& position, const QRect& bounds,
                                   const QSize& natural);

// The coach-mark layer over the whole window: one step at a time over a shadow of the
// step's colour at the overall opacity, with a close control and previous/next buttons. Next
// on the last step finishes; close and the Go Back key skip. It removes itself from the
// overlay when it ends.
class TourOverlay : public QWidget {
    Q_OBJECT
public:
    TourOverlay(std::vector<TourStep> steps, QColor shadow, double opacity, QWidget* overlay);

    void setFinishAction(std::function<void()> action) { onFinish_ = std::move(action); }
    void setSkipAction(std::function<void()> action) { onSkip_ = std::move(action); }

    [[nodiscard]] int currentStep() const { return current_; }
    [[nodiscard]] int stepCount() const { return int(steps_.size()); }
    [[nodiscard]] bool isShowing() const { return !ended_ && isVisible(); }
    [[nodiscard]] QColor shadowColor() const;

    void next();
    void previous();
    void skip();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showStep();
    void placeParts();
    void loadImage();
    void end();
    bool handleStepKey(QObject* watched, int key);

    std::vector<TourStep> steps_;
    QColor shadow_;
    double opacity_;
    int current_ = 0;
    bool ended_ = false;
    QImage image_;
    QString imageAddress_;
    QToolButton* close_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QWidget* controller_ = nullptr;
    std::function<void()> onFinish_;
    std::function<void()> onSkip_;
};

}  // namespace kestro::engagement

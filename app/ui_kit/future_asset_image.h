#pragma once

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestro::ui_kit {

// An asset image whose path arrives later: nothing while it is pending, the placeholder
// when there is no path, else the image scaled to fit the box (a side of 0 is left free)
// and optionally tinted.
class FutureAssetImage : public QWidget {
    Q_OBJECT
public:
    using PlaceholderFactory = std::function<QWidget*(QWidget* parent)>;

    FutureAssetImage(QCoro::Task<std::optional<QString>> pendingPath,
                     PlaceholderFactory placeholder = {}, std::optional<QColor> tint = {},
                     QSize box = {}, QWidget* parent = nullptr);

    [[nodiscard]] bool isPending() const { return pending_; }
    [[nodiscard]] bool showsImage() const { return !pixmap_.isNull(); }
    [[nodiscard]] QWidget* placeholder() const { return placeholder_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> await(QCoro::Task<std::optional<QString>> pendingPath);
    // The decoded image (null when there is none) shown, or the placeholder in its place.
    void show(QImage decoded);

    PlaceholderFactory makePlaceholder_;
    std::optional<QColor> tint_;
    QSize box_;
    QPixmap pixmap_;
    QWidget* placeholder_ = nullptr;
    bool pending_ = true;
};

// `FutureAssetImage` under the name the screens use.
FutureAssetImage* futureAssetImage(QCoro::Task<std::optional<QString>> pendingPath,
                                   FutureAssetImage::PlaceholderFactory placeholder = {},
                                   std::optional<QColor> tint = {}, QSize box = {},
                                   QWidget* parent = nullptr);

}  // namespace kestro::ui_kit

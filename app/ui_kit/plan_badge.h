#pragma once

#include <QCoroTask>
#include <QPixmap>
#include <QWidget>

#include <optional>

class QLabel;

namespace kestro::ui_kit {

// The badge image of a plan tier ("vip", "regular", anything else is free) at a square size.
// The tier's icon stands in while the image is being looked up and when the brand has none.
class PlanBadge : public QWidget {
    Q_OBJECT
public:
    PlanBadge(const QString& type, int size, QWidget* parent = nullptr);

    // The asset template of the badge image for `type`.
    [[nodiscard]] static QString badgeTemplate(const QString& type);

    [[nodiscard]] bool isPending() const { return pending_; }
    [[nodiscard]] bool showsImage() const { return !pixmap_.isNull(); }
    [[nodiscard]] QLabel* icon() const { return icon_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> await(QCoro::Task<std::optional<QString>> pendingPath);
    // The decoded image shown in place of the icon; a null one leaves the icon.
    void showImage(QImage image);

    int size_;
    QLabel* icon_ = nullptr;
    QPixmap pixmap_;
    bool pending_ = true;
};

}  // namespace kestro::ui_kit

#include "app/ui_kit/bullet_text.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/kit_environment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace kestro::ui_kit {

namespace {
constexpr int kVerticalSpace = 5;
}  // namespace

BulletText::BulletText(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("bulletText"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kVerticalSpace, 0, kVerticalSpace);
    row->setSpacing(0);
    const TextStyle style{14, QFont::Normal, color};
    auto* bullet = new QLabel(QStringLiteral("• "), this);
    style.applyTo(bullet);
    row->addWidget(bullet, 0, Qt::AlignTop);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("bulletLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    style.applyTo(label);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    row->addWidget(label, 1);
}

void BulletText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        kitEnvironment().openLink(text_, QString());  // no analytics event for these
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace kestro::ui_kit

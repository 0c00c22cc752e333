/*
 * Lays out a bullet and a wrapping, underlined label in a row, and makes the whole row one
 * pressable link. The press handler reads text_, so the string shown is also the link that is
 * opened.
 */
#include "app/ui_kit/bullet_text.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/pressable.h"

#include <QHBoxLayout>
#include <QLabel>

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
    auto* bullet = ui_kit::plainLabel(QStringLiteral("• "), this);
    style.applyTo(bullet);
    // Top alignment keeps the bullet beside the first line when the text wraps.
    row->addWidget(bullet, 0, Qt::AlignTop);
    auto* label = ui_kit::plainLabel(text, this);
    label->setObjectName(QStringLiteral("bulletLabel"));
    label->setWordWrap(true);
    style.applyTo(label);
    // Starts from the label's own font, so only the underline is added.
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    // The stretch gives the label all the width that the bullet leaves.
    row->addWidget(label, 1);
    setAccessibleName(text);
    // No analytics event for these.
    Pressable::attach(this, [this] { kitEnvironment().openLink(text_, QString()); });
}

}  // namespace kestro::ui_kit

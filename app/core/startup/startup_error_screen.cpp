/*
 * Builds the error view from a small text table of its own and the start-up stage reached so far.
 * The constructor picks the language once from the system locale, then stacks the icon and stage
 * row, the title, the hint and the details in one column. It does not go through the translator,
 * which may be what failed to start.
 */
#include "app/core/startup/startup_error_screen.h"

#include "app/core/startup/startup_values.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace kestro::core {

namespace {

struct ScreenText {
    const char* key;
    const char* english;
    const char* chinese;
};

constexpr ScreenText kTexts[] = {
    {"app_crash_title", "Something went wrong !!!", "出错了！！！"},
    {"app_crash_msg", "Contact support for more information", "请联系支持以获取更多信息"},
    {"app_crash_error", "Error", "错误"},
};

constexpr uint kErrorIcon = ui_kit::icons::kErrorOutline;
constexpr int kIconSize = 50;
const QString kErrorRed = QStringLiteral("#F44336");

QLabel* centredLabel(const QString& text, QWidget* parent) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// An empty label text means that no icon glyph was supplied; an ordinary warning sign then takes
// its place, so the row still shows a symbol.
QLabel* iconLabel(QWidget* parent) {
    auto* label = ui_kit::MaterialIcons::label(kErrorIcon, kIconSize, QColor(kErrorRed), parent);
    if (label->text().isEmpty()) label->setText(QStringLiteral("⚠"));
    return label;
}

}  // namespace

// Compares whole parts, case-sensitively: "zh_CN" splits into "zh" and "CN" and matches, while
// "en_US" does not.
bool StartupErrorScreen::usesChinese(const QString& localeName) {
    return localeName.split(QLatin1Char('_')).contains(QStringLiteral("zh"));
}

// An unknown key comes back as its own text, so a missing entry shows up on the screen instead of
// leaving a gap. The table is stored as UTF-8, which the conversion must match for the Chinese
// texts.
QString StartupErrorScreen::text(const QString& key, bool chinese) {
    for (const auto& entry : kTexts) {
        if (key == QLatin1String(entry.key)) {
            return QString::fromUtf8(chinese ? entry.chinese : entry.english);
        }
    }
    return key;
}

StartupErrorScreen::StartupErrorScreen(const QString& details, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startupErrorScreen"));
    // Fixed, so the icon stays left of the stage even if the application's layout runs right to
    // left.
    setLayoutDirection(Qt::LeftToRight);
    const bool chinese = usesChinese(QLocale::system().name());

    auto* column = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height, which keeps the content in the
    // vertical middle.
    column->addStretch();

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(iconLabel(this));
    auto* stage = ui_kit::plainLabel(text(QStringLiteral("app_crash_error"), chinese) +
                                         QLatin1Char(' ') + startupStageText(startupStage.get()),
                                     this);
    stage->setObjectName(QStringLiteral("stageLabel"));
    stage->setStyleSheet(
        QStringLiteral("color: %1; font-size: 24px; font-weight: bold;").arg(kErrorRed));
    row->addWidget(stage);
    row->addStretch();
    column->addLayout(row);

    auto* title = centredLabel(text(QStringLiteral("app_crash_title"), chinese), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(title);
    column->addWidget(centredLabel(text(QStringLiteral("app_crash_msg"), chinese), this));
    // Empty details add no label, so no blank line is left below the hint.
    if (!details.isEmpty()) {
        auto* detailsLabel = centredLabel(details, this);
        detailsLabel->setObjectName(QStringLiteral("detailsLabel"));
        column->addWidget(detailsLabel);
    }
    column->addStretch();
}

}  // namespace kestro::core

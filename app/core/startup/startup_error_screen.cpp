#include "app/core/startup/startup_error_screen.h"

#include "app/core/startup/startup_values.h"

#include <QFontDatabase>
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

// The error icon (toolkit code point 0xe238) in the installed Material Icons font.
constexpr char16_t kErrorGlyph = 0xe001;
constexpr int kIconSize = 50;
const QString kIconFontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
const QString kErrorRed = QStringLiteral("#F44336");

QLabel* centredLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel* iconLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    const int id = QFontDatabase::addApplicationFont(kIconFontFile);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        label->setText(QStringLiteral("⚠"));
    } else {
        QFont font(families.first());
        font.setPixelSize(kIconSize);
        label->setFont(font);
        label->setText(QString(QChar(kErrorGlyph)));
    }
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(kErrorRed).arg(kIconSize));
    return label;
}

}  // namespace

bool StartupErrorScreen::usesChinese(const QString& localeName) {
    return localeName.split(QLatin1Char('_')).contains(QStringLiteral("zh"));
}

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
    setLayoutDirection(Qt::LeftToRight);
    const bool chinese = usesChinese(QLocale::system().name());

    auto* column = new QVBoxLayout(this);
    column->addStretch();

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(iconLabel(this));
    auto* stage = new QLabel(
        text(QStringLiteral("app_crash_error"), chinese) + QLatin1Char(' ') +
            startupStageText(startupStage.get()),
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
    if (!details.isEmpty()) {
        auto* detailsLabel = centredLabel(details, this);
        detailsLabel->setObjectName(QStringLiteral("detailsLabel"));
        column->addWidget(detailsLabel);
    }
    column->addStretch();
}

}  // namespace kestro::core

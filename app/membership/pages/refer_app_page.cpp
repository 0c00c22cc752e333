/*
 * Shows a panel for passing on the app's link: a message, a QR code, the link as text and a copy
 * button. The link is read from the remote configuration once, when the page is built, and the
 * code, the text and the copy action all use that stored value. The constructor puts the panel
 * into a scroll area and that into the page frame, so a small window can still reach all of it.
 */
#include "app/membership/pages/refer_app_page.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/membership/pages/link_qr_code.h"
#include "app/platform/clipboard.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/clipboard_copy.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

constexpr int kReferQrSide = 150;
constexpr int kReferTextSize = 16;
constexpr int kReferCopySize = 12;
constexpr int kReferCopyHeight = 45;
constexpr int kReferPanelRadius = 16;
constexpr int kReferUnderline = 2;
constexpr uint kReferCopyIcon = ui_kit::icons::kContentCopy;
constexpr QRgb kReferLightPanel = 0xFFF2F2F7;
constexpr QRgb kReferDarkPanel = 0xFF122439;

}  // namespace

// The first key that is present decides, even when its value is empty: an empty `refer_app_link`
// gives an empty link and the later keys are not tried. To fall through, a key must be missing.
QString referAppLink() {
    const auto& config = core::RemoteConfig::current();
    for (const char* key : {"refer_app_link", "computer_refer_mobile", "official_web_domain"}) {
        if (config.contains(key)) return config.value(key).value_or(QString());
    }
    return {};
}

// Without a clipboard the page makes a Qt one of its own. `buildPanel` reads `link_`, so the link
// has to be set before the constructor's body runs.
ReferAppPage::ReferAppPage(std::shared_ptr<platform::Clipboard> clipboard, QWidget* parent)
    : QWidget(parent),
      clipboard_(clipboard ? std::move(clipboard) : std::make_shared<platform::QtClipboard>()),
      link_(referAppLink()) {
    setObjectName(QStringLiteral("referAppPage"));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("referAppScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(buildPanel(), 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(content);

    ui_kit::AppPageOptions options;
    options.titleText = core::Translator::instance().translateFirstOf(
        {QStringLiteral("refer_app_title"), QStringLiteral("computer_refer_mobile")});
    auto* page = new ui_kit::AppPage(scroll, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

QWidget* ReferAppPage::buildPanel() {
    const auto& theme = ui_kit::currentTheme();
    const auto& translator = core::Translator::instance();
    const QColor accent = theme.accentColor();
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("referAppPanel"));
    // `name()` drops the alpha, which loses nothing as both panel colours are opaque. The rule is
    // tied to the object name, so the labels and the button inside do not get the border as well.
    panel->setStyleSheet(
        QStringLiteral(
            "#referAppPanel { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(QColor::fromRgba(theme.isDark() ? kReferDarkPanel : kReferLightPanel).name(),
                 ui_kit::cssColor(accent))
            .arg(kReferPanelRadius));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* message = ui_kit::plainLabel(translator.translateFirstOf(
        {QStringLiteral("refer_app_msg"), QStringLiteral("refer_computer_body")}));
    message->setObjectName(QStringLiteral("referAppMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    ui_kit::TextStyle{kReferTextSize, QFont::Normal, theme.textColor()}.applyTo(message);
    column->addWidget(message);
    // Without a link there is nothing to encode or copy, so the panel ends after the message.
    if (link_.isEmpty()) return panel;

    column->addWidget(new LinkQrCode(link_, kReferQrSide), 0, Qt::AlignHCenter);

    auto* link = ui_kit::plainLabel(link_);
    link->setObjectName(QStringLiteral("referAppLink"));
    link->setWordWrap(true);
    link->setAlignment(Qt::AlignHCenter);
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui_kit::TextStyle{kReferTextSize, QFont::Bold, theme.textColor()}.applyTo(link);
    // `setStyleSheet` replaces the whole sheet, so the underline is appended to what the label
    // already holds at this point.
    link->setStyleSheet(link->styleSheet() + QStringLiteral(" border-bottom: %1px solid %2;")
                                                 .arg(kReferUnderline)
                                                 .arg(ui_kit::cssColor(accent)));
    column->addWidget(link, 0, Qt::AlignHCenter);

    auto* copy = new QPushButton;
    copy->setObjectName(QStringLiteral("referAppCopyButton"));
    copy->setText(translator.translate(QStringLiteral("copy_to_clipboard")));
    copy->setAccessibleName(copy->text());
    copy->setFixedHeight(kReferCopyHeight);
    auto style = ui_kit::themedButtonStyle(
        theme, 0, kReferCopyHeight,
        theme.isDark() ? ui_kit::ButtonShape::Stadium : ui_kit::ButtonShape::RoundedRectangle);
    // Black in both themes; the icon below is drawn in black to match.
    style.textColor = QColor(Qt::black);
    ui_kit::applyButtonStyle(copy, style);
    copy->setFont(ui_kit::appFont(kReferCopySize));
    // With no glyph for the icon, the button shows its text alone.
    if (ui_kit::MaterialIcons::glyph(kReferCopyIcon)) {
        copy->setIcon(QIcon(ui_kit::MaterialIcons::pixmap(kReferCopyIcon, kReferCopySize + 4,
                                                          Qt::black, kReferCopySize + 6)));
    }
    // The page is the connection's context, so the handler is disconnected with it and cannot run
    // on a deleted page.
    connect(copy, &QPushButton::clicked, this, [this] {
        core::spawnGuarded(ui_kit::copyToClipboard(*clipboard_, this, link_, QString()));
    });
    column->addWidget(copy, 0, Qt::AlignHCenter);
    return panel;
}

}  // namespace kestro::membership

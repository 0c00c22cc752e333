/*
 * Shows one card per supported language code and switches the app's language when a card is
 * clicked. The constructor builds the scrolling page once and keeps its content widget; rebuild
 * empties and refills that widget's column. It runs at construction and again on each translator
 * changed signal, which moves the highlight to the new language.
 */
#include "app/ui_kit/pages/language_page.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/scrolling_page.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
constexpr int kLanguagePadding = 20;
constexpr int kLanguageGap = 10;
constexpr int kLanguageLabelSize = 16;
}  // namespace

LanguagePage::LanguagePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("languagePage"));
    ScrollingPageLook look;
    look.title = core::Translator::instance().translate(QStringLiteral("languages_title"));
    look.padding = QMargins(kLanguagePadding, kLanguagePadding, kLanguagePadding, kLanguagePadding);
    look.spacing = kLanguageGap;
    content_ = buildScrollingPage(this, look).content;
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &LanguagePage::rebuild);
    rebuild();
}

void LanguagePage::rebuild() {
    // Relies on buildScrollingPage having given the content a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    clearLayout(column);
    auto& translator = core::Translator::instance();
    const QColor other = currentTheme().isDark() ? QColor(Qt::white) : QColor(Qt::black);
    for (const QString& code : core::supportedLanguageCodes()) {
        // The code serves both as text key and as lookup language, so "de" is looked up in the
        // texts for "de". Users can then recognise their language whatever the current one is.
        core::TranslateOptions own;
        own.language = code;
        auto* card = new QPushButton(translator.translate(code, own), content_);
        card->setObjectName(QStringLiteral("language_") + code);
        card->setCursor(Qt::PointingHandCursor);
        card->setFont(appFont(kLanguageLabelSize));
        const QColor color = code == translator.language() ? currentTheme().accentColor() : other;
        card->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 14px 16px; "
                                           "border-radius: 8px; background: %1; color: %2; }")
                                .arg(currentTheme().cardColor().name(QColor::HexArgb),
                                     color.name(QColor::HexArgb)));
        // Captures the code by value, because the loop's reference may no longer be valid when the
        // click comes.
        connect(card, &QPushButton::clicked, this,
                [code] { core::spawnGuarded(core::Translator::instance().switchLanguage(code)); });
        column->addWidget(card);
    }
    column->addStretch(1);
}

}  // namespace kestro::ui_kit

/*
 * Puts together the icon, the translated texts and the button of the offer and passes them to the
 * generic dialog base, which gets everything it shows through these options. They come from a
 * static function because the base is constructed first, when no member of the dialog may be used
 * yet.
 */
#include "app/engagement/parental_lock_offer_dialog.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QLabel>

namespace kestro::engagement {

namespace {

constexpr uint kParentalLockOfferGlyph = ui_kit::icons::kShield;
constexpr int kParentalLockOfferIconSize = 60;

}  // namespace

ParentalLockOfferDialog::ParentalLockOfferDialog(bool fromCategory,
                                                 std::function<void(bool)> onDontShowAgain,
                                                 QWidget* parent)
    : ui_kit::AppDialog(optionsFor(fromCategory, std::move(onDontShowAgain)), parent) {
    setObjectName(QStringLiteral("parentalLockOfferDialog"));
}

ui_kit::AppDialogOptions ParentalLockOfferDialog::optionsFor(
    bool fromCategory, std::function<void(bool)> onDontShowAgain) {
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kParentalLockOfferGlyph, kParentalLockOfferIconSize,
                                                ui_kit::currentTheme().accentColor());
    options.title = core::Translator::instance().translate(QStringLiteral("parental_lock_title"));
    options.message = core::Translator::instance().translate(QStringLiteral("parental_lock_msg"));
    options.buttonLabel =
        core::Translator::instance().translate(QStringLiteral("parental_lock_lock_btn"));
    options.showClose = true;
    // Any other origin leaves the checkbox fields at the defaults of AppDialogOptions and drops
    // the callback, so a caller that passes false never hears from onDontShowAgain. From a
    // category the box starts unticked.
    if (fromCategory) {
        options.checkboxValue = false;
        options.checkboxLabel =
            core::Translator::instance().translate(QStringLiteral("not_show_again"));
        options.onCheckboxChanged = std::move(onDontShowAgain);
    }
    return options;
}

}  // namespace kestro::engagement

#include "app/connection/repair_result_dialog.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/theme_images.h"

namespace kestro::connection {

namespace {

constexpr QRgb kRepairFailedTitleColor = 0xFFFBC02D;

QString repairResultText(const QString& key) {
    return core::Translator::instance().translate(key,
                                                  core::TranslateOptions{.fallback = QString()});
}

}  // namespace

QCoro::Task<> repairResultDialog(core::Navigator& navigator, bool repaired) {
    ui_kit::AppDialogOptions options;
    if (repaired) {
        options.title = repairResultText(QStringLiteral("repair_network_success_title"));
        options.message = repairResultText(QStringLiteral("repair_network_succes_desc"));
        options.titleColor = ui_kit::themeAccentColor(ui_kit::currentTheme());
    } else {
        options.icon = ui_kit::alertIcon();
        options.title = repairResultText(QStringLiteral("repair_network_fail_title"));
        options.message = repairResultText(QStringLiteral("repair_network_fail_msg"));
        options.titleColor = QColor::fromRgba(kRepairFailedTitleColor);
    }
    auto showing = ui_kit::showAppDialog(navigator, std::move(options));
    co_await showing;
}

}  // namespace kestro::connection

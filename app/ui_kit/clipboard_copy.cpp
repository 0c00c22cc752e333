#include "app/ui_kit/clipboard_copy.h"

#include "app/core/base/async.h"
#include "app/core/config/translator.h"
#include "app/platform/clipboard.h"
#include "app/ui_kit/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace kestro::ui_kit {

QCoro::Task<> copyToClipboard(platform::Clipboard& clipboard, QWidget* context, QString text,
                              QString label) {
    QPointer<QWidget> page(context);
    clipboard.writeText(text);
    // One turn of the loop, so that the page's own teardown has a chance to run first.
    co_await core::sleepFor(std::chrono::milliseconds(0));
    if (!page || !page->isVisible()) co_return;  // the page went away meanwhile
    auto& translator = core::Translator::instance();
    const QString message = translator.fillPlaceholders(
        translator.translate(QStringLiteral("clipboard_copied"), QStringLiteral("Copied {{text}}")),
        core::Json{{"text", core::toStd(label)}});
    SnackBar::show(page->window(), message);
}

}  // namespace kestro::ui_kit

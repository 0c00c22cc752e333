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
    QString message = core::Translator::instance().translate(QStringLiteral("clipboard_copied"),
                                                             QStringLiteral("Copied {{text}}"));
    message.replace(QStringLiteral("{{text}}"), label);
    SnackBar::show(page->window(), message);
}

}  // namespace kestro::ui_kit

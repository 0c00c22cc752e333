#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace kestro::platform {
class Clipboard;
}

namespace kestro::ui_kit {

// Puts `text` on the clipboard, then shows "clipboard_copied" with `label` for 4 s while
// the page of `context` is still shown.
QCoro::Task<> copyToClipboard(platform::Clipboard& clipboard, QWidget* context, QString text,
                              QString label = {});

}  // namespace kestro::ui_kit

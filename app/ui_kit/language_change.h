#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace kestro::core {
class Translator;
}

namespace kestro::ui_kit {

// Puts `code` in force: the translator's language, the stored "langCode", the window title
// and tray menu, then `done`, the cached configuration of that language and a rebuild of
// every screen; the loads of its texts, configuration and region names then run on without
// being awaited. Nothing happens for the language in force or one not offered.
QCoro::Task<> applyLanguage(core::Translator& translator, QString code, std::function<void()> done);

// Shows `text` in a snack bar for 4 s on the screen in front.
void showLanguageSnackBar(const QString& text);
// The language page's callback: "language_set" naming the language `code`, for 4 s.
void languageSetSnack(const QString& code);

}  // namespace kestro::ui_kit

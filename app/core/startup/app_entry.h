#pragma once

#include <QStringList>

namespace kestro::core {

struct StartAppEnvironment;

// The application's main: reads "--uninstallDriver" and "--lang=", then runs the start-up
// body in the guarded zone. Returns once the body has been started.
void appMain(const QStringList& arguments, StartAppEnvironment environment);

// "en" or "zh_hans" from the first "--lang=" argument, else none.
[[nodiscard]] std::optional<QString> languageFromArguments(const QStringList& arguments);

// Loads "app-op.dll" beside the program, calls its driver removal and ends the process
// with code 0; every failure before the exit is ignored.
[[noreturn]] void uninstallDriver();

}  // namespace kestro::core

#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace kestro::ui_kit {

// Registers a font of the bundle (a resource path) with the application's font database and
// gives its id, or -1 when it is missing or not a font. An uncompressed resource is handed over
// in place, so the font's bytes are not copied onto the heap, neither here nor when the font is
// first drawn.
[[nodiscard]] int addBundledFont(const QString& resourcePath);

// Reads the system's fonts into the application's font database on a worker thread. Otherwise
// the first look-up of a font or family reads them all on the thread that asks, the UI thread.
[[nodiscard]] QCoro::Task<> readSystemFonts();

// Makes `family` drawable in each of `styles` ("Regular", "Bold"): the system's installed files
// when it has them all, else the bundle's files at `resourcePaths` registered. An application
// font invalidates the whole font database, and each registered copy stays in memory and in the
// database; a family the system already has is drawn from the system's files either way. Gives
// the resource paths that could not be registered.
[[nodiscard]] QStringList provideFontFamily(const QString& family, const QStringList& styles,
                                            std::initializer_list<QString> resourcePaths);

}  // namespace kestro::ui_kit

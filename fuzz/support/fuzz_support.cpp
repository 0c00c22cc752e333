/*
 * Gives the fuzz targets one silenced Qt application per process and turns the fuzzer's raw bytes
 * into byte arrays, whole or cut at the first newline.
 */
#include "fuzz/support/fuzz_support.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace kestro::fuzz {

namespace {

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Qt keeps referring to argc and argv for as long as the application lives, so they need static
// storage.
int applicationArgc = 1;
char applicationName[] = "kestro-fuzz";
char* applicationArgv[] = {applicationName, nullptr};

}  // namespace

void ensureApplication(bool gui) {
    // An application that already exists is kept whatever its kind, so the first call decides
    // between core and GUI.
    if (QCoreApplication::instance()) return;
    qInstallMessageHandler(dropMessage);
    // Never destroyed: at exit Qt's own globals may be gone before it.
    if (gui) {
        // Must precede the constructor, which picks the platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(applicationArgc, applicationArgv);
    } else {
        new QCoreApplication(applicationArgc, applicationArgv);
    }
}

QByteArray inputBytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

std::pair<QByteArray, QByteArray> splitHeaderLine(const QByteArray& input) {
    const qsizetype newline = input.indexOf('\n');
    // "a\nb\nc" splits into "a" and "b\nc"; later newlines stay in the body.
    if (newline < 0) return {QByteArray(), input};
    return {input.left(newline), input.mid(newline + 1)};
}

}  // namespace kestro::fuzz

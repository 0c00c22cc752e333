/*
 * Collects facts about the computer from small system files and Qt, and measures the first
 * display.
 */
#include "app/platform/device_info.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

namespace kestro::platform {

namespace {

// Small sysfs and /etc files only; a missing or unreadable one is "".
QString firstLineOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Reads at most 4096 bytes, so a longer line is cut; trimming removes the line end.
    return QString::fromUtf8(file.readLine(4096)).trimmed();
}

}  // namespace

// Nothing is awaited, so the files are read on the calling thread.
QCoro::Task<DeviceInfo> readDeviceInfo() {
    DeviceInfo info;
    info.systemGuid = firstLineOf(QStringLiteral("/etc/machine-id"));
    info.computerName = QSysInfo::machineHostName();
    const QString vendor = firstLineOf(QStringLiteral("/sys/class/dmi/id/sys_vendor"));
    const QString product = firstLineOf(QStringLiteral("/sys/class/dmi/id/product_name"));
    // Without a product name the CPU architecture stands in, for example "x86_64", so "model" and
    // "arch" are then equal.
    info.modelId = product.isEmpty() ? QSysInfo::currentCpuArchitecture() : product;
    // Every key is present even when its source is missing; a file that could not be read leaves
    // "".
    info.map = core::Json{
        {"computerName", core::toStd(info.computerName)},
        {"hostName", core::toStd(QSysInfo::machineHostName())},
        {"model", core::toStd(info.modelId)},
        {"vendor", core::toStd(vendor)},
        {"kernelVersion", core::toStd(QSysInfo::kernelVersion())},
        {"osRelease", core::toStd(QSysInfo::prettyProductName())},
        {"arch", core::toStd(QSysInfo::currentCpuArchitecture())},
        {"systemGUID", core::toStd(info.systemGuid)},
    };
    co_return info;
}

std::optional<DisplayFacts> firstDisplay() {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return std::nullopt;
    const QScreen* screen = screens.first();
    // Qt's geometry is logical already; scale it back so callers divide as the facts say.
    const double ratio = screen->devicePixelRatio();
    // A logical 1280x720 at ratio 1.5 gives 1920x1080, and dividing by the ratio restores the
    // logical size.
    return DisplayFacts{QSizeF(screen->size()) * ratio, ratio};
}

}  // namespace kestro::platform

#include "app/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kestro::platform {

QCoro::Task<std::optional<QString>> QtClipboard::readText() {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) co_return std::nullopt;
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText()) co_return std::nullopt;
    co_return data->text();
}

void QtClipboard::writeText(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace kestro::platform

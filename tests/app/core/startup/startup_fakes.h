#pragma once

#include "app/core/base/app_error.h"
#include "app/core/base/async.h"
#include "app/platform/clipboard.h"
#include "app/platform/window_service.h"

#include <QSize>

#include <chrono>
#include <optional>

namespace kestro::core {

class FakeClipboard : public platform::Clipboard {
public:
    std::optional<QString> text;
    std::chrono::milliseconds delay{0};
    QCoro::Task<std::optional<QString>> readText() override {
        if (delay.count() > 0) co_await sleepFor(delay);
        co_return text;
    }
    void writeText(const QString& value) override { text = value; }
};

class FakeWindow : public platform::WindowService {
public:
    QSize bounds, minimum, maximum;
    bool failInit = false;
    QCoro::Task<> ensureInitialized() override {
        if (failInit) throw AppError(QStringLiteral("window service refused"));
        co_return;
    }
    QCoro::Task<> setBounds(QSize size) override {
        bounds = size;
        co_return;
    }
    QCoro::Task<> setMinimumSize(QSize size) override {
        minimum = size;
        co_return;
    }
    QCoro::Task<> setMaximumSize(QSize size) override {
        maximum = size;
        co_return;
    }
};

}  // namespace kestro::core

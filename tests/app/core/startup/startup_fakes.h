#pragma once

#include "app/core/base/app_error.h"
#include "app/core/base/async.h"
#include "app/platform/clipboard.h"
#include "app/platform/window_service.h"

#include <QSize>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::core {

class FakeClipboard : public platform::Clipboard {
public:
    std::optional<QString> text;
    // When set, a read answers only once it has fired (a slow clipboard).
    std::shared_ptr<OneShotSignal> answerWhen;
    // When set, a read fails with it (a clipboard that could not be read).
    std::optional<Error> failure;
    QCoro::Task<Result<std::optional<QString>>> readText() override {
        if (const auto gate = answerWhen) {
            auto waiting = gate->wait();
            co_await waiting;
        }
        if (failure) co_return *failure;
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

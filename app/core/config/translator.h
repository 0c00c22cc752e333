#pragma once

#include "app/core/base/async.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace kestro::core {

// Texts by key in the current language. Start-up needs only the built-in texts loaded;
// the language choice and the server's texts build on this.
class Translator {
public:
    Translator();

    // The execution context's translator, made on first use.
    static Translator& instance();

    // Completes once the built-in texts of the current language are in.
    QCoro::Task<> builtInTextsLoaded();
    [[nodiscard]] QString translate(const QString& key, const QString& fallback = {}) const;

private:
    void loadBuiltInTexts();

    QString language_ = QStringLiteral("en");
    Json texts_ = Json::object();
    std::shared_ptr<OneShotSignal> loaded_ = std::make_shared<OneShotSignal>();
};

}  // namespace kestro::core

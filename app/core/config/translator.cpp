#include "app/core/config/translator.h"

#include "app/core/base/execution_context.h"

#include <QFile>

namespace kestro::core {

namespace {

const ContextValue<std::shared_ptr<Translator>> contextTranslator{nullptr};

QString builtInTextsPath(const QString& language) {
    return QStringLiteral(":/assets/l10n/%1.json").arg(language);
}

}  // namespace

Translator::Translator() {
    // The built-in texts are a small resource: reading them at once costs microseconds.
    loadBuiltInTexts();
}

Translator& Translator::instance() {
    auto& held = contextTranslator.ref();
    if (!held) held = std::make_shared<Translator>();
    return *held;
}

void Translator::loadBuiltInTexts() {
    QFile file(builtInTextsPath(language_));
    if (file.open(QIODevice::ReadOnly)) {
        if (auto parsed = parseJsonObject(file.readAll())) texts_ = std::move(*parsed);
    }
    loaded_->fire();
}

QCoro::Task<> Translator::builtInTextsLoaded() {
    auto loaded = loaded_;
    co_await loaded->wait();
}

QString Translator::translate(const QString& key, const QString& fallback) const {
    const QString text = jsonString(texts_, toStd(key));
    if (!text.isEmpty()) return text;
    return fallback.isEmpty() ? key : fallback;
}

}  // namespace kestro::core

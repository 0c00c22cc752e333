/*
 * Provides the poster's message and signature from the preferences, with translated defaults, and
 * stores or removes them. The preference keys are also the translation keys of the defaults.
 * Writes are handed to spawnGuarded and not awaited, so storing and removing may return before the
 * preferences have changed.
 */
#include "app/membership/poster_texts.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/config/translator.h"

namespace kestro::membership {

namespace {

// Turns a write that yields a bool into a task without a result and drops the outcome. The task is
// taken by value, so this coroutine owns it until the write ends.
QCoro::Task<> posterTextsWrite(QCoro::Task<bool> write) {
    const bool written = co_await write;
    Q_UNUSED(written);
}

core::TranslateOptions posterTextsEmptyFallback() {
    core::TranslateOptions options;
    options.fallback = QString();
    return options;
}

}  // namespace

QString defaultPosterMessage() {
    return core::Translator::instance().translate(QStringLiteral("share_poster_msg"),
                                                  posterTextsEmptyFallback());
}

QString posterSenderName() {
    return core::Translator::instance().translate(QStringLiteral("poster_sender_name"),
                                                  posterTextsEmptyFallback());
}

PosterTexts storedPosterTexts(const core::PreferenceStore& store) {
    const auto message = store.getPreferenceString(kPosterMessageKey);
    const auto signature = store.getPreferenceString(kPosterSenderKey);
    // Each text falls back on its own, so a stored message can appear with the default signature.
    return {message.value_or(defaultPosterMessage()), signature.value_or(posterSenderName())};
}

void storePosterTexts(core::PreferenceStore& store, const PosterTexts& texts) {
    // The two writes are separate tasks; the outcome of one does not affect the other.
    core::spawnGuarded(posterTextsWrite(store.setPreference(kPosterMessageKey, texts.message)));
    core::spawnGuarded(posterTextsWrite(store.setPreference(kPosterSenderKey, texts.signature)));
}

void removePosterTexts(core::PreferenceStore& store) {
    core::spawnGuarded(posterTextsWrite(store.removePreference(kPosterMessageKey)));
    core::spawnGuarded(posterTextsWrite(store.removePreference(kPosterSenderKey)));
}

}  // namespace kestro::membership

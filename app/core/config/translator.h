#pragma once

#include "app/core/base/async.h"
#include "app/core/base/hook.h"
#include "app/core/base/json.h"
#include "app/core/base/result.h"
#include "app/core/config/remote_config_steps.h"
#include "app/core/config/top_sites_map.h"

#include <QCoroTask>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestro::core {

// Texts per language: language code -> key -> text.
using TextTable = QHash<QString, QHash<QString, QString>>;

struct TranslateOptions {
    Json values = Json::object();
    std::optional<QString> fallback;
    const TextTable* data = nullptr;  // null: the effective texts
    QString language;                 // empty: the current one
};

// Links leave the account placeholders ("{{token}}", "{{uid}}", "{{name}}") empty unless
// they point at the service's own hosts.
enum class PlaceholderMode { Text, Link };

// What the language choice starts from.
struct LanguageStart {
    std::optional<QString> commandLineLanguage;
    QString systemLocale;  // such as "zh_CN"
};

// What the screens above the core plug in.
struct TranslatorHooks {
    // The language page's handler; `done` runs once the language is in force.
    std::function<QCoro::Task<>(QString code, std::function<void()> done)> applyLanguage =
        unsetHook("TranslatorHooks.applyLanguage",
                  [](QString, std::function<void()>) -> QCoro::Task<> { co_return; });
    std::function<void(QString text)> showSnackBar =
        unsetHook("TranslatorHooks.showSnackBar", [](QString) {});
    // Pre-caches a network image; only called while a screen is shown.
    std::function<void(QString url)> precacheImage =
        unsetHook("TranslatorHooks.precacheImage", [](QString) {});

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("applyLanguage", &TranslatorHooks::applyLanguage);
        visit("showSnackBar", &TranslatorHooks::showSnackBar);
        visit("precacheImage", &TranslatorHooks::precacheImage);
    }
};
static_assert(listsEveryHook<TranslatorHooks>());

// The model of the interface language: the texts of both languages (built-in texts with the
// server's over them), lookups with placeholder filling, the application's name and the
// country in force. One per execution context; `changed` makes the screens rebuild.
class Translator : public QObject {
    Q_OBJECT

public:
    explicit Translator(LanguageStart start, QObject* parent = nullptr);
    Translator();

    // The execution context's translator, made on first use.
    static Translator& instance();

    // Completes once the built-in texts of the start language and then the other one are in.
    QCoro::Task<> builtInTextsLoaded();

    [[nodiscard]] const QString& language() const { return language_; }
    void setLanguage(const QString& code);

    // An empty fallback counts as none here.
    [[nodiscard]] QString translate(const QString& key, const QString& fallback = {}) const;
    [[nodiscard]] QString translate(const QString& key, const TranslateOptions& options) const;
    // The key's text, or the empty text when it has none (never the key's own name).
    [[nodiscard]] QString translateOrEmpty(const QString& key) const;
    [[nodiscard]] QString translateFirstOf(const QStringList& keys,
                                           const TranslateOptions& options = {}) const;
    [[nodiscard]] QString fillPlaceholders(const QString& text, const Json& values = Json::object(),
                                           PlaceholderMode mode = PlaceholderMode::Text) const;
    [[nodiscard]] QString appDisplayName() const;
    [[nodiscard]] const QStringList& appNameKeys() const { return appNameKeys_; }

    QCoro::Task<> loadBundledTranslations(QString language);
    QCoro::Task<> loadTranslationsAndPosterBackgrounds(QString language = {},
                                                       OptionalLimit limit = {});
    static QCoro::Task<Result<QHash<QString, QString>>> fetchServerTranslations(
        QString language, OptionalLimit limit);
    void handleTranslationLoadError(Error error, const std::function<void(Error)>& callback = {});
    QCoro::Task<> switchLanguage(QString code);

    void setDetectedCountry(const QString& code);
    void setManualCountry(const QString& code);
    void saveCountryPreference();
    [[nodiscard]] QString countryDisplayName() const;

    [[nodiscard]] const TextTable& effectiveTexts() const { return effectiveTexts_; }
    [[nodiscard]] const TextTable& serverTexts() const { return serverTexts_; }
    [[nodiscard]] bool translationsReady() const { return translationsReady_->hasFired(); }
    // Held here, filled by the sites portal's and the FAQ's loaders.
    QHash<QString, TopSitesMapPtr> topSitesByLanguage;  // language code -> its categories
    Json faqContent = Json::object();
    // The current language's top sites; a new empty map when none were loaded.
    [[nodiscard]] TopSitesMapPtr currentTopSites() const;
    TranslatorHooks hooks;

    void notifyListeners();

signals:
    void changed();
    // The texts of the current language changed: the window title and tray menu follow.
    void textsRefreshed();

private:
    void chooseLanguage(const LanguageStart& start);
    QCoro::Task<> loadAllBuiltInTexts();
    [[nodiscard]] Json placeholderContext(PlaceholderMode mode, const QString& link) const;

    QString language_ = QStringLiteral("en");
    QStringList appNameKeys_;
    TextTable serverTexts_;
    TextTable effectiveTexts_;
    std::shared_ptr<OneShotSignal> builtInLoaded_ = std::make_shared<OneShotSignal>();
    std::shared_ptr<OneShotSignal> translationsReady_ = std::make_shared<OneShotSignal>();
};

// The translator a view sees: the view tree is given its context's instance, so any view
// (or none) finds the same one.
[[nodiscard]] Translator& translatorOf(const QObject* view = nullptr);

// The language choice at start: "en" or "zh_hans".
[[nodiscard]] QString chooseStartLanguage(const std::optional<QString>& commandLine,
                                          const std::optional<QString>& stored,
                                          const QString& systemLocale);
// The toolkit locale of the current language ("zh_hans": Chinese in Han script).
[[nodiscard]] QLocale parseLocaleTag();
// The current language's entry of a value that may map languages to texts.
[[nodiscard]] QString localizedValueFromMap(const Json& value);
// The first "_"-separated part, lower-cased; with `taiwanAsCn`, "tw" becomes "cn".
[[nodiscard]] QString languageCodeOf(const QString& text, bool taiwanAsCn = false);

}  // namespace kestro::core

/*
 * Chooses the language of the host's own texts and looks them up in a fixed table.
 * HostStrings::languageFor derives a language code from the launch arguments and the locale name,
 * the constructor keeps that code, and lookup uses it to pick a column.
 */
#include "host/host_strings.h"

namespace kestro::host {

namespace {

constexpr char kEnglish[] = "en";
constexpr char kChinese[] = "zh_hans";
constexpr char kLanguageSwitch[] = "--lang=";
constexpr char kChineseLocale[] = "zh";

struct HostText {
    const char* key;
    const char* english;
    const char* chinese;
};

// Each row needs both texts: one left out would still compile as a null pointer and show up as an
// empty text.
constexpr HostText kHostTexts[] = {
    {"vpn_helper_unavailable_title", "VPN helper unavailable", "VPN 助手不可用"},
    {"vpn_helper_unavailable_body",
     "The VPN helper stopped and could not be started again. The tunnel is down.",
     "VPN 助手已停止，且无法重新启动。隧道已断开。"},
    {"profile_error_title", "KestroVPN cannot start", "KestroVPN 无法启动"},
    {"profile_error_body", "The deployment profile cannot be used:", "无法使用部署配置文件："},
    {"profile_error_quit", "Quit", "退出"},
};

}  // namespace

// Any code other than "zh_hans", the default empty one included, becomes "en", so language_ holds
// one of these two values.
HostStrings::HostStrings(QString language)
    : language_(language == QLatin1String(kChinese) ? std::move(language)
                                                    : QString::fromLatin1(kEnglish)) {}

QString HostStrings::languageFor(const QStringList& arguments, const QString& localeName) {
    const QLatin1String prefix(kLanguageSwitch);
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix)) continue;
        const QString language = argument.mid(prefix.size());
        if (language == QLatin1String(kEnglish) || language == QLatin1String(kChinese)) {
            return language;
        }
        // After "--lang=fr" the locale decides, even if "--lang=en" follows.
        break;  // only the first choice counts, as in the application
    }
    // Compares whole parts of the name: "zh_CN" splits into "zh" and "CN" and matches, and so does
    // "zh_TW", which also gets "zh_hans".
    if (localeName.split(QLatin1Char('_')).contains(QLatin1String(kChineseLocale))) {
        return QString::fromLatin1(kChinese);
    }
    return QString::fromLatin1(kEnglish);
}

QString HostStrings::lookup(const char* key) const {
    const bool chinese = language_ == QLatin1String(kChinese);
    for (const auto& entry : kHostTexts) {
        if (qstrcmp(entry.key, key) == 0) {
            // The Chinese texts are outside Latin-1, so the table is read as UTF-8.
            return QString::fromUtf8(chinese ? entry.chinese : entry.english);
        }
    }
    return QString::fromLatin1(key);
}

}  // namespace kestro::host

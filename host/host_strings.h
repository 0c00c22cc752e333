#pragma once

#include <QString>
#include <QStringList>

namespace kestro::host {

// The few texts the host program shows itself (the application has its own translator),
// in English and Chinese.
class HostStrings {
public:
    explicit HostStrings(QString language = QString());

    // "zh_hans" or "en": the first "--lang=" argument when it names one of them, else Chinese
    // when the system locale is Chinese, else English.
    [[nodiscard]] static QString languageFor(const QStringList& arguments,
                                             const QString& localeName);

    [[nodiscard]] const QString& language() const { return language_; }
    // The text of `key` in this language; the key itself when there is none.
    [[nodiscard]] QString lookup(const char* key) const;

private:
    QString language_;
};

}  // namespace kestro::host

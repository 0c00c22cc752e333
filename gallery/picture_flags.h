#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace kestro::gallery {

// A visible text that is a text key rather than the text it stands for.
struct RawTextKey {
    QString text;             // "login_title"
    QString className;        // "QLabel"
    QString objectName;       // may be empty
    bool bundledKey = false;  // a key of the bundled text files
};

// Something the world's data should make visible on a screen: shown by a visible widget of
// one of these object names that holds something (an item view with rows, a label or field
// with text, any other widget by being there).
struct ExpectedContent {
    QString what;  // "region rows"
    QStringList objectNames;
};

// Snake-case words of two worded parts or more, as the text keys are ("login_title").
[[nodiscard]] bool looksLikeTextKey(const QString& text);
// Whether `key` is a key of the bundled English or Chinese texts.
[[nodiscard]] bool isBundledTextKey(const QString& key);

// The visible labels, buttons, tabs and field hints under `root` whose text is a key.
[[nodiscard]] QList<RawTextKey> findRawTextKeys(QWidget* root);
// Whether the account prompt (register or sign in) is visible under `root`.
[[nodiscard]] bool accountPromptShown(QWidget* root);
// Whether a product tour is visible under `root`, over whatever screen stands below it.
[[nodiscard]] bool tourShown(QWidget* root);
// The `what` of each expected content that nothing visible under `root` shows.
[[nodiscard]] QStringList findMissingContent(QWidget* root, const QList<ExpectedContent>& content);

}  // namespace kestro::gallery

/*
 * Examines a widget tree for signs that a screen shows the wrong thing: raw text keys, an account
 * prompt, a tour, or missing content. The finders share two helpers: selfAndDescendants lists the
 * candidates, root included, and visibleUnder drops those not on screen. findRawTextKeys reads
 * each visible widget's texts and tests their shape, while findMissingContent asks holdsContent
 * whether a named widget has something in it. A null root is accepted throughout.
 */
#include "gallery/picture_flags.h"

#include "app/account/pages/account_required_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTextDocumentFragment>

namespace kestro::gallery {

namespace {

// The bundled texts, where the translator reads them.
const QString kBundledTextFiles[] = {QStringLiteral(":/lib/l10n/en.json"),
                                     QStringLiteral(":/lib/l10n/zh_hans.json")};

// Read once, on the first call, and kept for the rest of the run. The keys of both languages go
// into one set, so a key found in either file counts as bundled.
const QSet<QString>& bundledTextKeys() {
    static const QSet<QString> keys = [] {
        QSet<QString> found;
        for (const QString& path : kBundledTextFiles) {
            QFile file(path);
            // A file that does not open adds no keys, and the other one is still read.
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = texts.begin(); it != texts.end(); ++it) found.insert(it.key());
        }
        return found;
    }();
    return keys;
}

// What a person reads of a label's text: rich text without its markup.
QString readableText(const QLabel* label) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The texts a person sees on `widget` itself.
QStringList shownTexts(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return {readableText(label)};
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return {button->text()};
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // The hint counts as shown only while the field is empty, since typed text hides it.
        return {edit->text().isEmpty() ? edit->placeholderText() : edit->text()};
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return {box->title()};
    if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->isTabVisible(i)) texts << tabs->tabText(i);
        }
        return texts;
    }
    return {};
}

bool visibleUnder(const QWidget* widget, const QWidget* root) {
    // isVisibleTo covers the widgets between this one and the root, but not whether the root
    // itself is on screen, so that is asked separately.
    return widget == root ? widget->isVisible() : widget->isVisibleTo(root) && root->isVisible();
}

QList<QWidget*> selfAndDescendants(QWidget* root) {
    QList<QWidget*> widgets{root};
    // findChildren leaves out the root, which is why the list starts with it.
    widgets += root->findChildren<QWidget*>();
    return widgets;
}

// Whether a visible widget holds what it is there to show.
bool holdsContent(const QWidget* widget) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        // Rows are counted below the view's own root index, so a view set to a branch of its model
        // is judged by that branch.
        return view->model() && view->model()->rowCount(view->rootIndex()) > 0;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return !label->text().trimmed().isEmpty() || !label->pixmap().isNull();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // A placeholder does not count as content here, although shownTexts reports it.
        return !edit->text().trimmed().isEmpty();
    }
    return true;
}

}  // namespace

bool looksLikeTextKey(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
    static const QRegularExpression letter(QStringLiteral("[a-z]"));
    if (!pattern.match(text).hasMatch()) return false;
    // Two worded parts at least: "x86_64" or "v1_2" are values, not keys.
    int worded = 0;
    for (const QString& part : text.split(QLatin1Char('_'))) {
        if (part.contains(letter)) ++worded;
    }
    // "login_title" has two parts with letters and passes. "x86_64" matches the pattern too, but
    // only "x86" has a letter, so it fails.
    return worded >= 2;
}

bool isBundledTextKey(const QString& key) { return bundledTextKeys().contains(key); }

QList<RawTextKey> findRawTextKeys(QWidget* root) {
    QList<RawTextKey> found;
    if (!root) return found;
    for (QWidget* widget : selfAndDescendants(root)) {
        if (!visibleUnder(widget, root)) continue;
        for (const QString& shown : shownTexts(widget)) {
            const QString text = shown.trimmed();
            if (!looksLikeTextKey(text)) continue;
            // The shape alone puts a text on the list; being a bundled key is only recorded beside
            // it.
            found.append({text, QString::fromLatin1(widget->metaObject()->className()),
                          widget->objectName(), isBundledTextKey(text)});
        }
    }
    return found;
}

bool accountPromptShown(QWidget* root) {
    if (!root) return false;
    const auto prompts = root->findChildren<account::AccountRequiredDialog*>();
    for (const auto* prompt : prompts) {
        if (visibleUnder(prompt, root)) return true;
    }
    return false;
}

bool tourShown(QWidget* root) {
    if (!root) return false;
    for (const auto* tour : root->findChildren<QWidget*>(QStringLiteral("tourOverlay"))) {
        if (visibleUnder(tour, root)) return true;
    }
    return false;
}

QStringList findMissingContent(QWidget* root, const QList<ExpectedContent>& content) {
    QStringList missing;
    for (const ExpectedContent& expected : content) {
        bool shown = false;
        if (root) {
            // One visible widget with content is enough, whichever of the expected names it has.
            for (QWidget* widget : selfAndDescendants(root)) {
                if (!expected.objectNames.contains(widget->objectName())) continue;
                if (visibleUnder(widget, root) && holdsContent(widget)) {
                    shown = true;
                    break;
                }
            }
        }
        if (!shown) missing << expected.what;
    }
    return missing;
}

}  // namespace kestro::gallery

#pragma once

#include "app/core/base/json.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace kestro::engagement {
class PopularSiteLogoLoader;
}

namespace kestro::connection {

// The rule set of one routing mode: its rules, newest first, an entry for a typed rule with
// its match kind, and the server's popular sites to add with one tap. Every change runs the
// change action, which saves.
class DomainRulesEditor : public QWidget {
    Q_OBJECT
public:
    DomainRulesEditor(QString mode, std::function<void()> onChange, QWidget* parent = nullptr);

    [[nodiscard]] const QString& mode() const { return mode_; }
    // Edits the rule set of `mode` from now on; what is being typed and the logos still
    // loading stay.
    void setMode(const QString& mode);
    // Shows every text again in the current language.
    void retranslate();
    [[nodiscard]] QLineEdit* entry() const { return entry_; }
    [[nodiscard]] QComboBox* kindSelector() const { return kinds_; }
    [[nodiscard]] const QString& selectedKind() const { return selectedKind_; }
    void setSelectedKind(const QString& kind);
    // Who is told of each change to the stored rules; replaced when the editor moves to a
    // new panel.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
    [[nodiscard]] bool errorVisible() const { return errorVisible_; }
    [[nodiscard]] const QString& errorKey() const { return errorKey_; }
    [[nodiscard]] const QStringList& loadingRuleNames() const { return loadingRuleNames_; }
    // The rules of this mode as shown, and the popular sites' rows that are not hidden.
    [[nodiscard]] core::Json rules() const;
    [[nodiscard]] QStringList shownPopularSites() const;

    void addTypedRule();
    void addPopularSite(const QString& name);
    void removeRule(int index);
    void showRuleError(const QString& key);
    void storeRuleLogo(const QString& logo, const QString& name);
    void showRuleDescription(const QString& text);

    // A 32 × 32 icon: a spinner while loading, the decoded logo, else the default glyph.
    [[nodiscard]] static QWidget* siteIcon(const QString& logo, bool loading);

private:
    void rebuild();
    QWidget* buildAddRow();
    QWidget* ruleRow(int index, const core::Json& rule);
    QWidget* popularSiteRow(int index, const core::Json& site, const core::Json& rules);
    QWidget* rowFrame(int index, const core::Json& entry, bool loading, bool adds,
                      std::function<void()> action);
    void storeRules(core::Json list);
    // The logo of the rule `name` typed while editing `mode`, which may no longer be shown.
    void storeRuleLogoIn(const QString& mode, const QString& logo, const QString& name);

    QString mode_;
    std::function<void()> onChange_;
    engagement::PopularSiteLogoLoader* siteLogos_;
    QLineEdit* entry_ = nullptr;
    QPushButton* add_ = nullptr;
    QComboBox* kinds_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* sites_ = nullptr;
    QVBoxLayout* sitesLayout_ = nullptr;
    QTimer* errorTimer_;
    QStringList loadingRuleNames_;
    QString selectedKind_ = QStringLiteral("contains");
    bool errorVisible_ = false;
    QString errorKey_;
};

}  // namespace kestro::connection

#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace kestro::connection {

class DomainRulesEditor;
class VpnController;

// Below the modes of a configurable split mode: a header naming the mode that folds the mode
// list away, and for the domain filters the editor of that mode's rule set.
class RoutingRulesPanel : public QWidget {
    Q_OBJECT
public:
    RoutingRulesPanel(QString mode, bool showModes, std::function<void()> toggleModes,
                      VpnController* controller, QWidget* parent = nullptr);

    [[nodiscard]] const QString& mode() const { return mode_; }
    // The editor of the mode's rule set; none when the mode filters no domains.
    [[nodiscard]] DomainRulesEditor* editor() const;
    [[nodiscard]] bool noticeShowing() const { return noticeShowing_; }

    // Follows the page in place: the one editor moves to the new mode's rule set, keeping
    // what is being typed and the logos still loading.
    void setMode(const QString& mode);
    void setShowModes(bool showModes);
    void retranslate();

    // Stores every rule set; while connected, tells the user the rules apply next time.
    void saveSplitRouteRules();
    void showRulesUpdateNotice();

private:
    void showEditorOfMode();

    QString mode_;
    QPointer<VpnController> vpn_;
    QWidget* divider_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* modeName_ = nullptr;
    QLabel* arrow_ = nullptr;
    DomainRulesEditor* editor_ = nullptr;  // built the first time a mode filters domains
    bool showModes_ = true;
    bool noticeShowing_ = false;
};

}  // namespace kestro::connection

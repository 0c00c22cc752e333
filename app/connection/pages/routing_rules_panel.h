#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace kestro::connection {

class DomainRulesEditor;
class VpnController;

// Below the modes of a configurable split mode: a header naming the mode that folds the mode
// list away, and for the domain filters the editor of that mode's rule set.
class RoutingRulesPanel : public QWidget {
    Q_OBJECT
public:
    // `kept`: the editor of the panel this one replaces. It is taken over, with what the
    // person typed and the logos still loading, when it edits the same mode; else dropped.
    RoutingRulesPanel(QString mode, bool showModes, std::function<void()> toggleModes,
                      VpnController* controller, QWidget* parent = nullptr,
                      DomainRulesEditor* kept = nullptr);

    [[nodiscard]] const QString& mode() const { return mode_; }
    [[nodiscard]] DomainRulesEditor* editor() const { return editor_; }
    // Gives the editor up, out of this panel, for the panel that replaces it.
    [[nodiscard]] DomainRulesEditor* takeEditor();
    [[nodiscard]] bool noticeShowing() const { return noticeShowing_; }

    // Stores every rule set; while connected, tells the user the rules apply next time.
    void saveSplitRouteRules();
    void showRulesUpdateNotice();

private:
    QString mode_;
    QPointer<VpnController> vpn_;
    DomainRulesEditor* editor_ = nullptr;
    bool noticeShowing_ = false;
};

}  // namespace kestro::connection

#pragma once

#include "app/ui_kit/app_dialog.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace kestro::core {
class PreferenceStore;
}

namespace kestro::engagement {

inline const QString kHomeNoticeCountKey = QStringLiteral("homeNoticePopupCount");
inline const QString kHomeNoticeEntryKey = QStringLiteral("homeNotice");

// The home screen's notice fields: how often the current notice was closed, the
// not-show-again box and whether the notice is on screen.
class HomeNoticeState : public QObject {
    Q_OBJECT
public:
    explicit HomeNoticeState(core::PreferenceStore* preferences, QObject* parent = nullptr);

    // Read from "homeNoticePopupCount" the first time it is needed (0 when missing).
    [[nodiscard]] int noticeCount();
    void setNoticeCount(int count);
    [[nodiscard]] bool dontShowAgain() const { return dontShowAgain_; }
    void setDontShowAgain(bool on);
    [[nodiscard]] bool noticeShowing() const { return noticeShowing_; }
    void setNoticeShowing(bool on) { noticeShowing_ = on; }
    [[nodiscard]] core::PreferenceStore* preferences() const { return preferences_; }

signals:
    void changed();

private:
    core::PreferenceStore* preferences_;
    std::optional<int> noticeCount_;
    bool dontShowAgain_ = false;
    bool noticeShowing_ = false;
};

// One notice to show: its text, its link and whether the link opens outside.
struct HomeNotice {
    QString text;
    std::optional<QString> link;
    bool canOpen = false;
};

// Whether the server's notice is shown now: none for an empty notice (its stored text is
// then deleted) or one that had its showings. A changed text starts its count again.
QCoro::Task<std::optional<HomeNotice>> decideHomeNotice(HomeNoticeState* state);

// Decides and, while the home screen is still there, shows the notice and books its close.
QCoro::Task<> showHomeNoticePopup(HomeNoticeState* state, QWidget* homeScreen);

// The notice dialog: the main button follows the link when it opens, else dismisses; the
// corner cross only with a link; the not-show-again row.
class HomeNoticeDialog : public ui_kit::AppDialog {
    Q_OBJECT
public:
    HomeNoticeDialog(const HomeNotice& notice, HomeNoticeState* state, QWidget* parent = nullptr);

private:
    static ui_kit::AppDialogOptions optionsFor(const HomeNotice& notice, HomeNoticeState* state);
};

// Books a closed notice: the stored text, the count (the limit after not-show-again), and
// the link opened when the main button was pressed.
QCoro::Task<> closeHomeNotice(HomeNoticeState* state, HomeNotice notice,
                              std::optional<bool> result);

}  // namespace kestro::engagement

#pragma once

#include "app/engagement/home_notice_state.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace kestro::engagement {

inline const QString kHomeNoticeCountKey = QStringLiteral("homeNoticePopupCount");
inline const QString kHomeNoticeEntryKey = QStringLiteral("homeNotice");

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

// Books a closed notice: the stored text, the count (the limit after not-show-again), and
// the link opened when the main button was pressed.
QCoro::Task<> closeHomeNotice(HomeNoticeState* state, HomeNotice notice,
                              std::optional<bool> result);

}  // namespace kestro::engagement

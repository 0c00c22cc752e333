#pragma once

#include "app/core/base/json.h"

#include <QPointer>
#include <QWidget>

class QGridLayout;
class QProgressBar;

namespace kestro::account {
class UserModel;
}

namespace kestro::membership {

// One line of the history table: date, activity and points.
struct PointsHistoryRow {
    QString date;
    QString activity;
    QString points;

    [[nodiscard]] static PointsHistoryRow of(const core::Json& entry);
};

// The page of route "shareHistory": the user's points movements, newest first.
class PointsHistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit PointsHistoryPage(QPointer<account::UserModel> user, QWidget* parent = nullptr);

    // Loads after a sign-in, or asks for an account; runs at the first build and whenever
    // the account state notifies.
    void initPointsHistoryPage();

    [[nodiscard]] bool loadPending() const { return loadPending_; }

private:
    void render();

    QPointer<account::UserModel> user_;
    bool loadPending_ = false;
    bool wasSignedIn_ = false;
    QProgressBar* progress_ = nullptr;
    QWidget* table_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

}  // namespace kestro::membership

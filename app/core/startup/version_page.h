#pragma once

#include "app/core/base/hook.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QPushButton;

namespace kestro::account {
class UserModel;
}

namespace kestro::core {

// The screen of the route "about": the logo, the version and the update check, and the staff
// tools for administrators and testers.
class VersionPage : public QWidget {
    Q_OBJECT
public:
    // The hidden diagnostics panel, for administrators.
    using PanelFactory = std::function<QWidget*()>;

    VersionPage(account::UserModel* user, const QVariantMap& arguments,
                PanelFactory diagnosticsPanel, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* updateButton() const { return updateButton_; }

private:
    QPushButton* updateButton_ = nullptr;
};

// The tester block between the DNS speed test and the port check: the facts a tester reports.
class TesterFactsBlock : public QWidget {
    Q_OBJECT
public:
    explicit TesterFactsBlock(QWidget* parent = nullptr);
};

}  // namespace kestro::core

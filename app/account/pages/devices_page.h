#pragma once

#include "app/core/base/json.h"
#include "app/core/routing/route_extra_codec.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QGridLayout;
class QProgressBar;

namespace kestro::account {

class UserModel;

// The page of route "unbind": the devices signed in to the account, each but this one with
// a button that ends its sign-in. Normal mode lists the signed-in user's devices and offers
// the QR sign-in pages; limit mode (with a "login" continuation) lists the devices the
// server named when it refused a sign-in at the device limit, and a chosen device continues
// that sign-in in its place.
class DevicesPage : public QWidget {
    Q_OBJECT
public:
    // `arguments`: "tokens" (a list of device maps) and "login" (a `RouteLoginCallback`).
    DevicesPage(UserModel* model, const QVariantMap& arguments, QWidget* parent = nullptr);

    [[nodiscard]] bool limitMode() const { return login_.has_value(); }
    [[nodiscard]] const core::Json& devices() const { return devices_; }

    // The user status with the device list; the list follows it.
    void refreshDevices();
    // The remove button of the first row whose token id is `tokenId`.
    void unbindDeviceRow(const QString& tokenId);

private:
    void checkSignInState();
    void render();
    QWidget* buildRow(const core::Json& entry, int row);
    QWidget* buildTiles();
    void openQrPage(const QString& route);
    // Gives every row of the list the page's own number for it.
    void numberRows();
    // The remove button of the row the page numbered `row`, whose token id is `tokenId`: that
    // row alone is marked, and removed once the server agrees.
    void unbindRow(qint64 row, const QString& tokenId);
    void setRowLoading(qint64 row, bool loading);
    QCoro::Task<> continueSignIn(qint64 row, QString tokenId);
    QCoro::Task<> showRefreshFailure(QString message);
    void showRemovalFailure();

    QPointer<UserModel> model_;
    std::optional<core::RouteLoginCallback> login_;
    core::Json devices_ = core::Json::array();
    qint64 nextRow_ = 0;
    bool refreshNeeded_ = false;
    bool lastValid_ = false;
    QProgressBar* progress_ = nullptr;
    QWidget* table_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QWidget* tiles_ = nullptr;
};

}  // namespace kestro::account

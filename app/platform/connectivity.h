#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace kestro::platform {

// The kinds of network connection the system reports right now ("wifi", "ethernet",
// "mobile", "bluetooth", "vpn", "other"), or only "none" without a connection; `changed`
// carries the new kinds each time the system reports a change.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual QStringList currentKinds() = 0;

signals:
    void changed(QStringList kinds);
};

// Over QNetworkInformation; a system without a reachability back-end reports "other" and
// no changes.
class SystemConnectivity : public Connectivity {
    Q_OBJECT
public:
    SystemConnectivity();
    [[nodiscard]] QStringList currentKinds() override;
};

// Tests set the kinds they need; each change is reported like the system's.
class FakeConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit FakeConnectivity(QStringList kinds = {QStringLiteral("wifi")})
        : kinds_(std::move(kinds)) {}
    void setKinds(QStringList kinds) {
        kinds_ = std::move(kinds);
        emit changed(kinds_);
    }
    [[nodiscard]] int checks() const { return checks_; }
    [[nodiscard]] QStringList currentKinds() override {
        ++checks_;
        return kinds_;
    }

private:
    QStringList kinds_;
    int checks_ = 0;
};

// The connectivity source of the calling execution context (the system's by default).
[[nodiscard]] Connectivity& connectivity();
void setConnectivity(std::shared_ptr<Connectivity> source);

}  // namespace kestro::platform

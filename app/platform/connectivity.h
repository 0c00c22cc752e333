#pragma once

#include <QStringList>

#include <memory>

namespace kestro::platform {

// The kinds of network connection the system reports right now ("wifi", "ethernet",
// "mobile", "bluetooth", "vpn", "other"), or only "none" without a connection.
class Connectivity {
public:
    virtual ~Connectivity() = default;
    [[nodiscard]] virtual QStringList currentKinds() = 0;
};

// Over QNetworkInformation; a system without a reachability back-end reports "other".
class SystemConnectivity : public Connectivity {
public:
    [[nodiscard]] QStringList currentKinds() override;
};

// Tests set the kinds they need.
class FakeConnectivity : public Connectivity {
public:
    explicit FakeConnectivity(QStringList kinds = {QStringLiteral("wifi")})
        : kinds_(std::move(kinds)) {}
    void setKinds(QStringList kinds) { kinds_ = std::move(kinds); }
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

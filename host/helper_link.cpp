#include "host/helper_link.h"

namespace kestro::host {

namespace {
constexpr char kHelperVersion[] = "1.0.0";
constexpr char kHelperBuild[] = "1";
}  // namespace

QVNXPC shippedHelperVersion() {
    return {QString::fromLatin1(kHelperVersion), QString::fromLatin1(kHelperBuild)};
}

bool UnavailableHelperLink::connectHelper(Failure onFailure) {
    if (onFailure) onFailure(QString::fromLatin1(kNotInstalled));
    return false;
}

std::shared_ptr<QVNHelperProtocol> UnavailableHelperLink::remoteObject(Failure) {
    return nullptr;
}

void UnavailableHelperLink::ensureHelperReady(std::shared_ptr<QVNHelperProtocol>,
                                              std::function<void()>,
                                              std::function<void(QString)> onFail) {
    onFail(QStringLiteral("1000"));
}

void UnavailableHelperLink::checkHelperVersion(QVNXPC,
                                               std::function<void(std::optional<bool>)> outcome) {
    outcome(std::nullopt);
}

}  // namespace kestro::host

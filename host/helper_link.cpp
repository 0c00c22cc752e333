/*
 * Gives the shipped helper's version and a link that turns down each request at once, on the
 * caller's thread, so nobody waits for a time limit.
 */
#include "host/helper_link.h"

#include "host/helper_version.h"

namespace kestro::host {

QVNXPC shippedHelperVersion() {
    return {QString::fromLatin1(kHelperToolVersion), QString::fromLatin1(kHelperToolBuild)};
}

bool UnavailableHelperLink::connectHelper(Failure onFailure) {
    if (onFailure) onFailure(QString::fromLatin1(kNotInstalled));
    return false;
}

// The callback stays unused: the null object is itself the answer.
std::shared_ptr<QVNHelperProtocol> UnavailableHelperLink::remoteObject(Failure) {
    return nullptr;
}

void UnavailableHelperLink::ensureHelperReady(std::shared_ptr<QVNHelperProtocol>,
                                              std::function<void()>,
                                              std::function<void(QString)> onFail) {
    // 1000 rather than 2000, since the helper is out of reach and did not refuse.
    onFail(QStringLiteral("1000"));
}

void UnavailableHelperLink::checkHelperVersion(QVNXPC,
                                               std::function<void(std::optional<bool>)> outcome) {
    outcome(std::nullopt);
}

}  // namespace kestro::host

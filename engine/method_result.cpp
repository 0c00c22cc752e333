/*
 * Builds call results through named factories, each filling in only the members that its kind
 * uses.
 */
#include "engine/method_result.h"

namespace kestro::engine {

MethodResult MethodResult::success(QVariant value) {
    MethodResult result;
    result.kind_ = Kind::Success;
    result.value_ = std::move(value);
    return result;
}

MethodResult MethodResult::error(ChannelError error) {
    MethodResult result;
    result.kind_ = Kind::Error;
    result.error_ = std::move(error);
    return result;
}

MethodResult MethodResult::notImplemented() {
    // The default kind is already NotImplemented.
    return MethodResult{};
}

MethodResult MethodResult::failed(QString reason) {
    MethodResult result;
    result.kind_ = Kind::Failed;
    // The reason is kept in the channel error's message, where failure() reads it.
    result.error_.message = std::move(reason);
    return result;
}

}  // namespace kestro::engine

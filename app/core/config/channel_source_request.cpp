/*
 * Turns the configured reset request into the step a start should take. The JSON text is first
 * read into a reset with defaults, then weighed against the installation's age and the current
 * source. Any missing or unreadable input ends in no reset, so the step stays Nothing.
 */
#include "app/core/config/channel_source_request.h"

#include "app/core/base/json.h"
#include "app/core/config/remote_config.h"

#include <limits>

namespace kestro::core {

namespace {

// Numbers and booleans become their JSON text, so true and "true" reach the truth check alike;
// null, arrays and objects read as empty.
QString channelResetText(const Json& object, const char* key) {
    // Reading a missing key of a const JSON object is undefined, so its presence is checked first.
    if (!object.contains(key)) return {};
    const Json& value = object[key];
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number() || value.is_boolean()) return QString::fromStdString(value.dump());
    return {};
}

std::optional<QDateTime> channelInstallTime(const QString& text) {
    QString iso = text.trimmed();
    // The ISO formats expect a T between date and time: "2024-05-01 10:00:00" becomes
    // "2024-05-01T10:00:00".
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(iso, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time;
}

}  // namespace

std::optional<ChannelSourceReset> readChannelSourceReset(const std::optional<QString>& value) {
    // With exceptions off, malformed JSON gives a discarded value, which the is_object check below
    // turns away.
    const Json object = value ? Json::parse(value->toStdString(), nullptr, false) : Json::object();
    if (!object.is_object() || object.empty()) return std::nullopt;
    ChannelSourceReset reset;
    // A missing or non-numeric "days" keeps the default of 7.
    if (object.contains("days") && object["days"].is_number()) {
        const double days = object["days"].get<double>();
        // Kept in the range of whole days an installation can reach.
        reset.days = days <= 0 ? 0 : days >= 1e6 ? std::numeric_limits<int>::max() : int(days);
    }
    reset.force = isTruthyConfigValue(std::optional<QString>(channelResetText(object, "force")));
    reset.silent = isTruthyConfigValue(std::optional<QString>(channelResetText(object, "silent")));
    reset.channel = channelResetText(object, "channel");
    reset.source = channelResetText(object, "source");
    return reset;
}

ChannelSourceStep decideChannelSourceReset(const std::optional<QString>& value,
                                           const std::optional<QString>& installTime,
                                           const QDateTime& now, const QString& currentSource) {
    const auto reset = readChannelSourceReset(value);
    if (!reset || !installTime) return {};
    const auto installed = channelInstallTime(*installTime);
    if (!installed) return {};
    // Only full 24-hour periods count: 47 hours make 1 day. An install time a day or more in the
    // future gives a negative count, which no reset accepts, since its days are at least 0.
    const qint64 days = installed->secsTo(now) / (24 * 3600);
    if (days < reset->days) return {};
    const bool sourceChanged = !reset->source.isEmpty() && reset->source != currentSource;
    ChannelSourceStep step;
    step.channel = reset->channel;
    step.force = reset->force;
    // The user is asked only when a different source is named and the request is not silent. A
    // request that changes just the channel is therefore applied silently, with an empty source to
    // keep the present one.
    if (!sourceChanged || reset->silent) {
        step.kind = ChannelSourceStep::ApplySilently;
        step.source = sourceChanged ? reset->source : QString();
    } else {
        step.kind = ChannelSourceStep::AskFirst;
        step.source = reset->source;
    }
    return step;
}

}  // namespace kestro::core

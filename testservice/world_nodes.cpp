/*
 * Fills the service's node list, region names and probe answers from the world data.
 * applyNodeWorld needs the probe server to be listening already, because each node it lists
 * carries that server's port and the local address, and the host alone tells the nodes apart.
 * Names, list and probe behaviours are built locally while the entries are checked. Then the probe
 * server, the node content and, where the data has them, further configuration values are updated
 * in that order.
 */
#include "testservice/node_probe_server.h"
#include "testservice/test_service.h"
#include "testservice/world_areas.h"

#include <chrono>

namespace kestro::testservice {

namespace {

// The languages the region names come in.
constexpr const char* kNodeWorldLanguages[] = {"en", "zh_hans"};

// Returns a pointer into `data`, or null when the member is missing or has the wrong type. The
// caller makes an error of that for the required parts and skips the optional ones.
const core::Json* nodeWorldMember(const core::Json& data, const char* name, bool array) {
    const auto found = data.find(name);
    if (found == data.end()) return nullptr;
    if (array ? !found->is_array() : !found->is_object()) return nullptr;
    return &*found;
}

// How the probe of a node answers, from its "probe" and "delay"; none for an unknown "probe".
std::optional<NodeProbeBehaviour> nodeWorldProbe(const QString& probe, int delay) {
    NodeProbeBehaviour behaviour;
    if (probe == QLatin1String("fast")) {
        // A delay of 0 leaves the default of NodeProbeBehaviour in place. A larger one only sets
        // the delay value, without the waiting time that "slow" adds.
        if (delay > 0) behaviour.delay = delay;
        return behaviour;
    }
    if (probe == QLatin1String("slow")) {
        // The probe waits for as long as the delay it states. A negative delay can get here too,
        // but the caller refuses it before the behaviour is kept.
        behaviour.answerAfter = std::chrono::milliseconds(delay);
        behaviour.delay = delay;
        return behaviour;
    }
    if (probe == QLatin1String("failing")) {
        behaviour.fault = NodeProbeBehaviour::Fault::CloseAtOnce;
        return behaviour;
    }
    return std::nullopt;
}

// Adds the region names of `names` (region key -> {language -> name}) to `byLanguage`.
bool addNodeWorldNames(const core::Json& names, core::Json& byLanguage, QString* error) {
    for (const auto& [key, entry] : names.items()) {
        if (!entry.is_object()) {
            *error = QStringLiteral("region \"%1\" is not an object").arg(core::fromStd(key));
            return false;
        }
        for (const char* language : kNodeWorldLanguages) {
            const QString name = core::jsonString(entry, language);
            if (name.isEmpty()) {
                *error = QStringLiteral("region \"%1\" has no %2 name")
                             .arg(core::fromStd(key), QLatin1String(language));
                return false;
            }
            // Turns the table inside out: {"r1": {"en": "X", "zh_hans": "Y"}} adds {"r1": "X"}
            // under "en" and {"r1": "Y"} under "zh_hans". A key added by an earlier call gets the
            // new name.
            byLanguage[language][key] = core::toStd(name);
        }
    }
    return true;
}

// Adds `values` to the remote configuration of every language it serves, and of the region
// names' languages.
void addNodeWorldConfig(ConfigContent& config, const core::Json& values) {
    QStringList languages = config.config.keys();
    for (const char* language : kNodeWorldLanguages) {
        if (!languages.contains(QLatin1String(language))) languages << QLatin1String(language);
    }
    for (const QString& language : languages) {
        auto parsed = core::parseJson(config.config.value(language, "{}"));
        // A configuration that does not parse to a map is replaced by an empty one instead of
        // stopping the load.
        core::Json merged =
            parsed && parsed->is_object() ? std::move(*parsed) : core::Json::object();
        // The new value wins over one already set, unlike in the membership area, where the
        // earlier value stays.
        for (const auto& [key, value] : values.items()) merged[key] = value;
        config.config.insert(language, core::dumpJson(merged).toUtf8());
    }
}

}  // namespace

// The world's nodes of every region type, their region names in both languages with the
// regions' order, and how each node's probe answers on the service's probe server.
bool applyNodeWorld(TestService& service, const core::Json& data, QString* error) {
    const core::Json* regions = nodeWorldMember(data, "regions", false);
    const core::Json* nodes = nodeWorldMember(data, "nodes", true);
    if (!regions || !nodes) {
        *error = QStringLiteral("no \"regions\" object or no \"nodes\" list");
        return false;
    }
    NodeProbeServer& probes = service.nodeProbes();
    // Without a listening server there is no port to write into the nodes.
    if (!probes.isListening()) {
        *error = QStringLiteral("the node probe server is not listening");
        return false;
    }
    const QString port = QString::number(probes.serverPort());

    core::Json names = core::Json::object();
    core::Json facts = core::Json::object();
    // On failure the names may be half filled, but they are local and are dropped with the return.
    if (!addNodeWorldNames(*regions, names, error)) return false;
    if (const core::Json* countries = nodeWorldMember(data, "countries", false)) {
        if (!addNodeWorldNames(*countries, names, error)) return false;
    }
    for (const auto& [key, entry] : regions->items()) {
        // Only regions with a "weight" get an entry, and the value is copied without a check of
        // its type. Countries add names but no facts.
        if (entry.contains("weight")) facts[key] = core::Json{{"weight", entry.at("weight")}};
    }

    core::Json list = core::Json::array();
    QHash<QString, NodeProbeBehaviour> behaviours;
    for (const core::Json& entry : *nodes) {
        // An entry that is no map gives empty texts, so the check below refuses it in the same way
        // as a missing id or host.
        const QString id = entry.is_object() ? core::jsonString(entry, "id") : QString();
        const QString host = entry.is_object() ? core::jsonString(entry, "host") : QString();
        if (id.isEmpty() || host.isEmpty()) {
            *error = QStringLiteral("a node without id or host");
            return false;
        }
        const QString type = core::jsonString(entry, "type");
        const QString region = core::jsonString(entry, "region");
        // The region must be a key of "regions"; being listed under "countries" is not enough.
        if (type.isEmpty() || !regions->contains(core::toStd(region))) {
            *error =
                QStringLiteral("node %1 has no type or a region the regions do not name").arg(id);
            return false;
        }
        const core::Json delayValue = entry.value("delay", core::Json(0));
        // A missing delay is 0 and accepted. A wrong type such as "80" becomes -1, which the test
        // below refuses along with real negative numbers.
        const int delay = delayValue.is_number_integer() ? delayValue.get<int>() : -1;
        const auto probe = nodeWorldProbe(core::jsonString(entry, "probe"), delay);
        if (!probe || delay < 0) {
            *error = QStringLiteral(
                         "node %1: \"probe\" is none of fast, slow, failing, or its "
                         "\"delay\" is no whole number of ms")
                         .arg(id);
            return false;
        }
        // Behaviours are keyed by host, so a second node with the same host would overwrite the
        // answer of the first.
        if (behaviours.contains(host)) {
            *error = QStringLiteral("node %1: another node has the host %2").arg(id, host);
            return false;
        }
        behaviours.insert(host, *probe);
        // The port goes out as text, and both address fields name the local machine; the made-up
        // host stays a separate field.
        list.push_back(core::Json{{"type", core::toStd(type)},
                                  {"id", core::toStd(id)},
                                  {"name", core::toStd(core::jsonString(entry, "name"))},
                                  {"host", core::toStd(host)},
                                  {"ip", "127.0.0.1"},
                                  {"status_ip", "127.0.0.1"},
                                  {"port", core::toStd(port)},
                                  {"region", core::toStd(region)}});
    }

    // First change to the service, made after the last check. Hosts set on the probe server
    // earlier are not removed here.
    for (auto it = behaviours.begin(); it != behaviours.end(); ++it) probes.setNode(it.key(), *it);
    NodeContent& content = service.nodeContent();
    // Resets the whole content, so no field set by an earlier load or test survives next to the
    // new nodes.
    content = NodeContent{};
    content.nodes = core::dumpJson(list).toUtf8();
    for (const char* language : kNodeWorldLanguages) {
        // With no regions at all a language has no entry in the names, and the default then yields
        // "{}".
        content.regionNames.insert(
            QLatin1String(language),
            core::dumpJson(names.value(language, core::Json::object())).toUtf8());
    }
    content.regionData = core::dumpJson(facts).toUtf8();
    if (const core::Json* config = nodeWorldMember(data, "config", false)) {
        addNodeWorldConfig(service.configContent(), *config);
    }
    return true;
}

}  // namespace kestro::testservice

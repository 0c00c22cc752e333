// The answer to the invalid-host report ({"data": {"status", "needle", "hub"}}) and the
// stored host lists, as host discovery reads them.
#include "app/core/base/json.h"
#include "app/service/host_discovery.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

namespace {

// Runs host discovery on canned ports, so that one parsed input plays both the reply to the
// invalid-host report and the stored host lists. The port coroutines read the input from this
// thread-local value, which is why it is set before discovery is asked for anything. The reply is
// checked first, and then the same discovery object loads its stored lists.
thread_local core::Json fuzzAnswer;

QCoro::Task<core::Json> cannedAnswer(core::Json) { co_return fuzzAnswer; }

QCoro::Task<std::optional<core::Json>> cannedList(QString) {
    co_return std::optional<core::Json>(fuzzAnswer);
}

QCoro::Task<bool> keptList(QString, QStringList) { co_return true; }

service::DiscoveryPorts cannedPorts() {
    service::DiscoveryPorts ports;
    ports.postReport = cannedAnswer;
    ports.readList = cannedList;
    ports.saveList = keptList;
    ports.legacyList = [](QString) { return std::optional<QStringList>(); };
    ports.failedAdUnits = [] { return QStringList(); };
    ports.userToken = [] { return QString(); };
    ports.report = [](const core::Json&) {};
    ports.now = [] { return QDateTime::currentDateTimeUtc(); };
    return ports;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = core::parseJson(fuzz::inputBytes(data, size));
    if (!parsed) return 0;
    fuzzAnswer = std::move(parsed).value();
    auto discovery = std::make_shared<service::HostDiscovery>(cannedPorts());
    const auto answer = fuzz::finishTask(discovery->reportInvalidHosts(core::Json::object()));
    if (answer.ok()) {
        const core::Json& reported = answer.data();
        for (const char* key : {"needle", "hub"}) {
            if (!reported.contains(key)) continue;
            // removeDuplicates returns how many entries it took out, so zero means that the list
            // had no repeats. A reply naming one host twice must therefore give it once.
            const QStringList list = service::HostDiscovery::reportedList(reported[key]);
            QStringList unique = list;
            FUZZ_CHECK(unique.removeDuplicates() == 0);
        }
    } else {
        (void)answer.error().textForm();
    }
    // The list port returns the input whatever key it is asked for, so the loading also meets
    // objects, numbers and nulls where a list is expected.
    fuzz::finishTask(discovery->loadHostLists());
    (void)discovery->storedNeedleList();
    return 0;
}

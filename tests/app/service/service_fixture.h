#pragma once

#include "app/service/api_client.h"
#include "app/service/decrypt_semaphore.h"
#include "app/service/host_state.h"
#include "testservice/api_signature.h"

#include <gtest/gtest.h>

namespace kestro::service {

inline constexpr std::int64_t kFixedTimestamp = 1700000000000;

// A clean host state and a client that signs with the test service's values.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostState() = HostState{};
        serverApiVersion.set(QStringLiteral("3"));
        client.setSigning(testservice::testSigningValues());
    }
    void TearDown() override { hostState() = HostState{}; }

    // Makes `host` the chosen, listed and valid host.
    static void useHost(const QString& host) {
        currentHostList() = {host};
        setChosenHost(host);
        setValidHost(true);
        updateTestHubFlag();
    }

    ApiClient client;
};

}  // namespace kestro::service

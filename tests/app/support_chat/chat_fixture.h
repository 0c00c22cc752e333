/*
 * Starts a local chat server for each test and wires a client to it, so calls run over real HTTP.
 * Options made here fetch tokens through the shared token service and read the base URL at call
 * time. Tests pass each task to run, which turns a task that never finishes into an error value.
 */
#pragma once

#include "app/service/api_client.h"
#include "app/support_chat/chat_api.h"
#include "app/support_chat/chat_http_client.h"
#include "app/support_chat/chat_token_service.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"

#include <QSslCertificate>

#include <gtest/gtest.h>

namespace kestro::support_chat::chat_testing {

using namespace std::chrono_literals;
using testservice::ChatEndpoint;
using testservice::ChatFault;

// The test service, a chat HTTP client that trusts it, a token service and API options
// aimed at its chat; limits short enough that a hang fails fast.
class ChatServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
        // A fatal failure here leaves base empty and makes gtest skip the test body.
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        base = server.chatBaseUrl();
    }

    ChatIdentity identity(const QString& externalId = QStringLiteral("1001")) const {
        ChatIdentity who;
        who.externalId = externalId;
        who.appToken = QStringLiteral("app-token");
        who.loginState = ParloLoginState::LoggedIn;
        who.name = QStringLiteral("ada");
        who.email = QStringLiteral("ada@example.com");
        who.device = QStringLiteral("device-1");
        who.platform = QStringLiteral("macos");
        who.brand = QStringLiteral("kestro");
        return who;
    }

    ChatClientOptions options() {
        ChatClientOptions made;
        // These callbacks capture the fixture, so a ChatApi built from them must not outlive it.
        made.apiBase = [this] { return base + QStringLiteral("/api/v1/users"); };
        made.token = [this] { return tokens.fetchChatToken(identity()); };
        made.invalidateToken = [this] {
            ++invalidations;
            tokens.clearChatToken();
        };
        // Matches the id, name, email and login state that identity gives by default; change both
        // together.
        made.user = ChatUser{QStringLiteral("1001"), ParloLoginState::LoggedIn,
                             QStringLiteral("ada"), QStringLiteral("ada@example.com")};
        made.language = QStringLiteral("zh_hans");
        made.metadata = []() -> QCoro::Task<std::optional<core::Json>> {
            co_return core::Json{{"App", "brix"}, {"IP", "203.0.113.7"}};
        };
        made.requestTimeout = requestTimeout;
        made.httpClient = &http;
        return made;
    }

    ChatApi api(ChatApiLimits limits = {}) { return ChatApi(options(), limits); }

    template <typename T>
    T run(QCoro::Task<T> task) {
        // The expectation is non-fatal because ASSERT macros need a void function, so T must be
        // constructible from a ChatError.
        auto result = kestro::testing::runTask(std::move(task));
        EXPECT_TRUE(result) << "the chat call did not finish";
        if (!result) return ChatError::state(QStringLiteral("hung"));
        return std::move(*result);
    }

    // Returns 0 after recording a failure, so a caller still gets a number to go on with.
    qint64 connectedChat(const ChatApi& chatApi) {
        const auto connected = run(chatApi.apiConnect());
        EXPECT_TRUE(connected) << (connected ? "" : connected.error().text().toStdString());
        return connected ? connected->chatId : 0;
    }

    testservice::TestService server;
    QString base;
    std::chrono::milliseconds requestTimeout = 5s;
    // Declared before tokens, which holds its address, and so destroyed after it.
    ChatHttpClient http{QStringLiteral("chat.kestro.test"), 5s};
    ChatTokenService tokens{ChatTokenService::Sources{
        [this] { return base; }, [] { return QStringLiteral("client-7"); }, 5s, &http}};
    int invalidations = 0;
};

}  // namespace kestro::support_chat::chat_testing

// The support chat's readers of the chat service's answers: every record reader over the
// decoded input, the error body and answer decoding over its text, the date-time parser, and
// the writers over what was read.
#include "app/support_chat/chat_connect_result.h"
#include "app/support_chat/chat_date_time.h"
#include "app/support_chat/chat_message.h"
#include "app/support_chat/chat_poll_result.h"
#include "app/support_chat/chat_request.h"
#include "app/support_chat/chat_session.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;
using namespace kestro::support_chat;

namespace {

// What was read writes and reads again without a crash, and keeps its identifying members.
void checkMessage(const ChatMessage& message) {
    const core::Json written = chatMessageToJson(message);
    FUZZ_CHECK(written.is_object());
    const auto again = chatMessageFromJson(written);
    // The second reading may refuse the message. When it succeeds, the ids, the content and the
    // number of attachments must be unchanged.
    if (again) {
        FUZZ_CHECK(again->id == message.id && again->chatId == message.chatId);
        FUZZ_CHECK(again->content == message.content);
        FUZZ_CHECK(again->attachments.size() == message.attachments.size());
    }
}

// Gives one value to every reader, whatever its shape, since each has to cope with records meant
// for another. Messages that come out of any of them go through the write and read check.
void readEveryRecord(const core::Json& value) {
    if (auto message = chatMessageFromJson(value)) checkMessage(*message);
    if (auto messages = chatMessageListFromJson(value)) {
        for (const auto& message : *messages) checkMessage(message);
    }
    if (auto page = chatMessagePageFromJson(value)) {
        // No row may vanish silently: of five rows with two unreadable, three are messages and two
        // are dropped.
        FUZZ_CHECK(page->messages.size() + page->dropped.size() == page->rows);
        for (const auto& message : page->messages) checkMessage(message);
    }
    if (auto preview = chatReplyPreviewFromJson(value)) {
        // The writer puts out all nine members, whatever the preview lacked.
        FUZZ_CHECK(chatReplyPreviewToJson(*preview).size() == 9);
    }
    if (auto attachment = chatAttachmentFromJson(value)) {
        // Likewise, an attachment is written with seven members in every case.
        FUZZ_CHECK(chatAttachmentToJson(*attachment).size() == 7);
    }
    (void)chatSessionFromJson(value);
    (void)chatSessionListFromJson(value);
    (void)chatSessionStatusFromJson(value);
    (void)chatPolicyFromJson(value);
    if (const auto interval = parsePollInterval(value)) {
        // An accepted interval is above zero and no longer than the limit, so a server's number
        // can neither make polling spin nor stall it.
        FUZZ_CHECK(interval->count() > 0 && *interval <= kChatLongestPollInterval);
    }
    (void)chatConnectResultFromJson(value);
    const auto poll = chatPollResultFromJson(value);
    if (poll) {
        const auto rows = value.find("messages");
        // The rows are counted in the raw input, independently of the reader. A missing
        // "messages", or one that is no array, counts as zero, so an accepted poll must then have
        // neither messages nor dropped rows.
        const std::size_t count = rows != value.end() && rows->is_array() ? rows->size() : 0;
        FUZZ_CHECK(std::size_t(poll->messages.size() + poll->dropped.size()) == count);
        for (const auto& message : poll->messages) checkMessage(message);
    } else {
        // A refused poll has to give a reason.
        FUZZ_CHECK(!poll.error().text().isEmpty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    // The readers get the input directly here and once more below through the body decoding, which
    // also has a status and a content type to go by.
    if (auto parsed = core::parseJson(bytes)) readEveryRecord(*parsed);

    ChatResponse response;
    response.status = 200;
    response.body = bytes;
    response.headers.insert(QStringLiteral("content-type"),
                            QStringLiteral("application/json; charset=utf-8"));
    if (auto value = decodeChatBody(response)) readEveryRecord(*value);
    (void)decodeChatResponse(response, chatPollResultFromJson);
    // The same bytes now arrive as a server failure. The status alone must cause the refusal, even
    // if the body would read as a good answer, and the error has to keep that status.
    response.status = 500;
    const auto refused = checkChatResponse(response);
    FUZZ_CHECK(!refused && refused.error().status == 500);
    (void)parseChatErrorBody(QString::fromUtf8(bytes));
    // The whole input is tried as a date-time as well; one that parses must be valid before it is
    // written out as text.
    if (const auto time = parseChatDateTime(QString::fromUtf8(bytes))) {
        FUZZ_CHECK(time->isValid());
        (void)chatDateTimeText(*time);
    }
    return 0;
}

/*
 * Checks the chat's text tables in three ways: the bundled language files against the list of
 * keys, the loader's fallback to English, and the two functions that merge tables and fill
 * placeholders. One helper goes through the loader, so its table already has the fallback in it.
 * The other reads a bundled file directly, so a missing text shows up as missing. The merge and
 * placeholder tests build small tables of their own and need no files.
 */
#include "app/support_chat/chat_strings.h"

#include "app/core/base/json.h"
#include "app/support_chat/chat_text_keys.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kestro::support_chat {
namespace {

using kestro::testing::runTask;

// A failed load gives an empty table, not a test failure. Two failed loads would compare equal, so
// a test must first assert that a table holds something.
ChatStrings loaded(const char* language) {
    auto strings = runTask(loadChatStrings(QString::fromLatin1(language)));
    if (!strings || !*strings) return {};
    return std::move(**strings);
}

// The file's own members, without the English fallback.
QHash<QString, QString> fileTexts(const QString& language) {
    // The ":/" prefix opens the file from the resources built into the test program, not from the
    // disk.
    QFile file(QStringLiteral(":/") + chatStringsAssetPath(language));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto parsed = core::parseJson(file.readAll());
    QHash<QString, QString> texts;
    // Text that is no JSON object gives an empty table, the same as a file that cannot be opened;
    // the caller's check for an empty table catches both.
    if (!parsed || !parsed->is_object()) return texts;
    for (const auto& [key, value] : parsed->items())
        texts.insert(core::fromStd(key), core::jsonText(value));
    return texts;
}

TEST(ChatStrings, BothFilesHoldATextForEveryKeyTheChatUses) {
    const QRegularExpression placeholder(QStringLiteral(R"(\{\{([A-Za-z]+)\}\})"));
    QSet<QString> known;
    for (const auto& entry : chatTextKeys()) known.insert(entry.key);
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh_hans")}) {
        SCOPED_TRACE(language.toStdString());
        const auto texts = fileTexts(language);
        ASSERT_FALSE(texts.isEmpty())
            << "cannot read " << chatStringsAssetPath(language).toStdString();
        for (const auto& entry : chatTextKeys()) {
            SCOPED_TRACE(entry.key.toStdString());
            ASSERT_TRUE(texts.contains(entry.key));
            const QString text = texts.value(entry.key);
            EXPECT_FALSE(text.trimmed().isEmpty());
            // Only names the callers fill, and at least one of them where they fill any.
            QStringList used;
            for (const auto& match : placeholder.globalMatch(text)) used << match.captured(1);
            for (const QString& name : used)
                EXPECT_TRUE(entry.placeholders.contains(name)) << name.toStdString();
            if (!entry.placeholders.isEmpty()) EXPECT_FALSE(used.isEmpty());
        }
        // The other direction: a key in the file that the list lacks also fails, so a key dropped
        // from the list must leave both language files too.
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            EXPECT_TRUE(known.contains(it.key())) << "no code reads " << it.key().toStdString();
        }
    }
}

TEST(ChatStrings, LanguagesAndTheEnglishFallback) {
    const ChatStrings english = loaded("en");
    ASSERT_FALSE(english.isEmpty());
    EXPECT_EQ(loaded("fr"), english);  // an unknown language reads the English file only
    EXPECT_EQ(loaded(""), english);

    const ChatStrings chinese = loaded("zh_hans");
    EXPECT_EQ(chinese.size(), english.size());
    EXPECT_EQ(chinese.value(QStringLiteral("parlo_retry_btn")),
              fileTexts(QStringLiteral("zh_hans")).value(QStringLiteral("parlo_retry_btn")));
    // Without this, the check above could pass on the English text if both files held the same
    // words.
    EXPECT_NE(chinese.value(QStringLiteral("parlo_retry_btn")),
              english.value(QStringLiteral("parlo_retry_btn")));
}

TEST(ChatStrings, OverlayKeepsEnglishWhereTheLanguageHasNoText) {
    // "a" is only in the base, "c" only in the overlay and "b" in both, so the result has three
    // entries and "b" takes the overlay's text.
    const ChatStrings merged = overlayChatStrings(
        {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}},
        {{QStringLiteral("b"), QStringLiteral("乙")}, {QStringLiteral("c"), QStringLiteral("丙")}});
    EXPECT_EQ(merged, (ChatStrings{{QStringLiteral("a"), QStringLiteral("A")},
                                   {QStringLiteral("b"), QStringLiteral("乙")},
                                   {QStringLiteral("c"), QStringLiteral("丙")}}));
}

TEST(ChatStrings, PlaceholdersAreFilledInOrder) {
    const ChatStrings strings{
        {QStringLiteral("twice"), QStringLiteral("{{limit}} is the limit: {{limit}}")},
        {QStringLiteral("plain"), QStringLiteral("no names here")},
        {QStringLiteral("date"), QStringLiteral("{{monthName}} {{day}}, {{year}}")}};
    struct Case {
        const char* key;
        ChatTextValues values;
        const char* want;
    };
    // Names without a value stay as written, and an unknown key comes back as its own text. In the
    // last row monthName turns the text into "{{day}} {{day}}, {{year}}", then day fills both
    // places with 9. ChatTextValues must therefore keep the order in which its pairs are given.
    const std::vector<Case> cases = {
        {"twice", {{QStringLiteral("limit"), QStringLiteral("25MB")}}, "25MB is the limit: 25MB"},
        {"plain", {{QStringLiteral("limit"), QStringLiteral("5")}}, "no names here"},
        {"date", {{QStringLiteral("day"), QStringLiteral("3")}}, "{{monthName}} 3, {{year}}"},
        {"missing", {}, "missing"},
        // Filled one after another: a value that names a later placeholder is filled too.
        {"date",
         {{QStringLiteral("monthName"), QStringLiteral("{{day}}")},
          {QStringLiteral("day"), QStringLiteral("9")}},
         "9 9, {{year}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(chatText(strings, QString::fromLatin1(c.key), c.values),
                  QString::fromUtf8(c.want));
    }
}

}  // namespace
}  // namespace kestro::support_chat

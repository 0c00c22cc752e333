/*
 * Checks three small helpers, byte sizes as text, the test for a confirming key press, and icon
 * code points, by running each through a table of inputs and expected results. Every row is a
 * boundary or an exception that a change to the helper could easily move.
 */
#include "app/ui_kit/formatters.h"

#include "app/ui_kit/material_icons.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace kestro::ui_kit {
namespace {

// The unit is picked from the exact value, and the number is rounded afterwards. 1048575 is just
// under 1024 * 1024, so it stays in KB and rounds to 1024 KB instead of becoming 1 MB. 1e30 lies
// beyond the last unit and keeps it, as 1e30 / 1024^8 is about 827181.
TEST(FormatByteSize, UnitChosenBeforeRounding) {
    struct Case {
        double bytes;
        const char* want;
    };
    const Case cases[] = {{0, "0 B"},     {1023, "1023 B"},     {1024, "1 KB"},
                          {1536, "2 KB"}, {1048575, "1024 KB"}, {1073741824, "1 GB"},
                          {0.5, "1 B"},   {-5, "-5 B"},         {1e30, "827181 YB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatByteSize(c.bytes), QLatin1String(c.want));
    }
}

// A held key sends repeated presses, and these must not confirm again. Releasing the key does not
// count either.
TEST(IsEnterKeyDown, OnlyFirstPressOfConfirmingKeys) {
    struct Case {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool want;
    };
    const Case cases[] = {
        {QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, true},
        {QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {QEvent::KeyPress, Qt::Key_Select, Qt::NoModifier, false, true},
        {QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, true, false},
        {QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false, false},
        {QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, false, false},
        {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QKeyEvent event(c.type, c.key, c.modifiers, QString(), c.autoRepeat);
        EXPECT_EQ(isEnterKeyDown(event), c.want);
    }
}

TEST(MaterialIcons, ToolkitCodePointsMapToTheBundledFont) {
    struct Case {
        uint toolkit;
        std::optional<char32_t> glyph;
    };
    const Case cases[] = {
        {0xe156, U'\ue5ca'},   // check
        {0xe190, U'\ue14d'},   // content_copy / copy
        {0xf00cf, U'\ue8af'},  // question_answer_rounded
        {0xf085e, U'\ue3c9'},  // edit_square: newer than the font, drawn as edit
        {0xe5b5, U'\uf066'},   // no internet marker
        {0x1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toolkit);
        const auto glyph = MaterialIcons::glyph(c.toolkit);
        // Has to be an assertion: once both sides agree on having a value, c.glyph can be
        // dereferenced below.
        ASSERT_EQ(glyph.has_value(), c.glyph.has_value());
        if (glyph) EXPECT_EQ(glyph->toUcs4().value(0), *c.glyph);
    }
    EXPECT_FALSE(MaterialIcons::font(20).family().isEmpty());
}

// Plain digits are read as decimal, so 58873 equals 0xe5f9, while e5f9 is taken as hexadecimal
// without a prefix. 0x110000 is refused because Unicode ends at 0x10FFFF.
TEST(MaterialIcons, CodePointsWrittenAsText) {
    struct Case {
        const char* text;
        std::optional<uint> want;
    };
    const Case cases[] = {{"0xe5f9", 0xe5f9},   {"0XE5F9", 0xe5f9},     {"e5f9", 0xe5f9},
                          {"58873", 0xe5f9},    {" 0xe5f9 ", 0xe5f9},   {"", std::nullopt},
                          {"0x", std::nullopt}, {"star", std::nullopt}, {"0x110000", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaterialIcons::codepointFromText(QLatin1String(c.text)), c.want);
    }
}

}  // namespace
}  // namespace kestro::ui_kit

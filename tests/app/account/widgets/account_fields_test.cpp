/*
 * Sends key and mouse events to the e-mail, password and phone number fields in a shown window and
 * reads their state back. A test sets the remote values its field depends on, places the field in
 * the page column, then types into its QLineEdit. Callbacks append to local lists, which show both
 * what was reported and how often. The phone tests also hand the field the fixture's page stack,
 * on which the country selector opens and closes. The last test calls the selector's matching
 * function directly and needs no window.
 */
#include "app/account/phone_countries.h"
#include "app/account/widgets/country_picker_dialog.h"
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/password_field.h"
#include "app/account/widgets/phone_number_field.h"
#include "app/core/base/execution_context.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/page_stack.h"
#include "tests/app/ui_kit/kit_fixture.h"
#include "tests/support/run_task.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::account {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;

// A window of the app's size in a context of its own, with a navigator for the country
// selector.
class AccountFieldsTest : public ui_kit::testing::KitTest {
protected:
    // The page is pushed before a test starts, so the stack depth is 1 from the outset; the
    // country test expects that number again once the selector has closed.
    void SetUp() override {
        KitTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(420, 720);
        stack_ = std::make_unique<core::PageStack>(window_.get());
        page_ = new QWidget;
        column_ = new QVBoxLayout(page_);
        stack_->push(page_, core::Route::Kind::Page);
        window_->show();
    }
    // The stack was built with a raw pointer to the window, so it goes first. page_ and column_
    // are not deleted here: the page was handed to the stack and the layout belongs to the page.
    // Both pointers are stale after this.
    void TearDown() override {
        stack_.reset();
        window_.reset();
        KitTest::TearDown();
    }
    // Returns the pointer it was given, so a test can build and place a field in one expression.
    // The stretch keeps the field at the top of the column with room below it, and processing
    // events lets the layout settle before a test reads positions.
    template <typename Field>
    Field* place(Field* field) {
        column_->addWidget(field);
        column_->addStretch();
        field->show();
        QCoreApplication::processEvents();
        return field;
    }
    // Writes straight into the current configuration. A field built before the call may need a
    // nudge to see the new value, as the country test gives with runCountryCheck().
    static void setRemote(const char* key, const char* value) {
        core::RemoteConfig::current().values[key] = value;
    }

    core::ExecutionContext context_{QStringLiteral("account-fields-test")};
    // Declared after context_, which it refers to: members are built in this order and destroyed
    // in reverse, so the scope ends before its context does.
    core::ExecutionContext::Scope scope_{context_};
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<core::PageStack> stack_;
    QWidget* page_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

TEST_F(AccountFieldsTest, EmailFieldSuggestsAndCompletes) {
    // One string holds all the domains, split by bars. The "@( )" wrapping is optional: the next
    // test gives the bare list.
    setRemote("email_whitelist", "@(gmail.com|google.com|qq.com)");
    QStringList changes;
    QStringList submits;
    EmailField* field =
        place(emailField({.hint = QStringLiteral("E-mail"),
                          .onChanged = [&](const QString& t) { changes.append(t); },
                          .onSubmitted = [&](const QString& t) { submits.append(t); }},
                         page_));
    QLineEdit* edit = field->edit();
    EXPECT_EQ(edit->objectName(), QStringLiteral("email_field"));
    QTest::keyClicks(edit, QStringLiteral("Ada"));
    EXPECT_FALSE(field->suggestionsShown()) << "nothing before the @";

    // The match ignores case and looks at the part from the @ on: "@G" keeps gmail.com and
    // google.com and drops qq.com.
    QTest::keyClicks(edit, QStringLiteral("@G"));
    ASSERT_TRUE(field->suggestionsShown());
    EXPECT_EQ(field->suggestions(), (QStringList{"@gmail.com", "@google.com"}));
    QListWidget* list = window_->findChild<QListWidget*>(QStringLiteral("email_suggestions"));
    ASSERT_EQ(list, field->suggestionList());
    EXPECT_LE(list->width(), 150);
    EXPECT_LE(list->height(), 112);
    // mapTo() gives the field's lower edge in window coordinates, which fits list->y() as long as
    // the list is a direct child of the window. One pixel of overlap is allowed.
    EXPECT_GE(list->y(), field->mapTo(window_.get(), QPoint(0, field->height())).y() - 1)
        << "the list opens below the field";
    EXPECT_EQ(field->highlightedRow(), 0);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(field->highlightedRow(), 1);

    // With the list open, Return takes the highlighted row 1: "@google.com" replaces the typed
    // "@G", and "Ada" keeps its capital.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("Ada@google.com")) << "the typed part stays";
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    EXPECT_TRUE(submits.isEmpty()) << "Enter that completes does not submit";
    EXPECT_FALSE(field->suggestionsShown());
    EXPECT_EQ(changes.last(), QStringLiteral("Ada@google.com"));

    // The list is closed now, so the same kind of key submits. Key_Enter is the keypad key,
    // distinct from Key_Return, and has to work as well.
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(submits, QStringList{QStringLiteral("Ada@google.com")});

    edit->clear();
    // Nothing follows the @, so all three domains are offered in their configured order and qq.com
    // is item 2.
    QTest::keyClicks(edit, QStringLiteral("x@"));
    ASSERT_EQ(field->suggestionList()->count(), 3);
    QListWidgetItem* qq = field->suggestionList()->item(2);
    // An item view takes its mouse events on the viewport, and visualItemRect() is in viewport
    // coordinates, so the click has to go there and not to the list itself.
    QTest::mouseClick(field->suggestionList()->viewport(), Qt::LeftButton, {},
                      field->suggestionList()->visualItemRect(qq).center());
    EXPECT_EQ(edit->text(), QStringLiteral("x@qq.com"));
    // Still the one submit from the Enter above: picking a row with the mouse completes the text
    // without submitting it.
    EXPECT_EQ(submits.size(), 1);
}

TEST_F(AccountFieldsTest, EmailFieldListScrollsWhenLong) {
    setRemote("email_whitelist", "a.com|b.com|c.com|d.com|e.com|f.com|g.com|h.com");
    EmailField* field = place(emailField({}, page_));
    QTest::keyClicks(field->edit(), QStringLiteral("me@"));
    ASSERT_TRUE(field->suggestionsShown());
    // Eight rows would need more than the height limit, so the list stops at 112 and the rest is
    // reached by scrolling.
    EXPECT_EQ(field->suggestionList()->height(), 112);
    // The highlight starts on row 0, so seven steps reach row 7, the last of eight. One more goes
    // back to row 0.
    for (int i = 0; i < 7; ++i) QTest::keyClick(field->edit(), Qt::Key_Down);
    EXPECT_EQ(field->highlightedRow(), 7);
    QTest::keyClick(field->edit(), Qt::Key_Down);
    EXPECT_EQ(field->highlightedRow(), 0) << "the highlight wraps around";
    QTest::keyClick(field->edit(), Qt::Key_Escape);
    EXPECT_FALSE(field->suggestionsShown());
}

TEST_F(AccountFieldsTest, PasswordFieldObscuresAndToggles) {
    QStringList submits;
    int toggles = 0;
    PasswordField* field =
        place(passwordField({.onSubmitted = [&](const QString& t) { submits.append(t); }}, page_));
    QLineEdit* edit = field->edit();
    EXPECT_EQ(edit->objectName(), QStringLiteral("password_field"));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The style hint returns a Unicode code point; 0x2022 is the bullet.
    EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit),
              0x2022);
    EXPECT_FALSE(field->visibilityButton()->isEnabled()) << "no toggle action, no toggle";
    // Kept while the password is hidden, so the later check needs to know only that the glyph
    // changed, not which glyph it is.
    const QString hiddenGlyph = field->visibilityButton()->text();

    // Setting a handler is what enables the button. The handler also does the flip: if the field
    // flipped the visibility as well, one click would end where it began.
    field->setToggleVisibility([&] {
        ++toggles;
        field->setPasswordVisible(!field->passwordVisible());
    });
    ASSERT_TRUE(field->visibilityButton()->isEnabled());
    QTest::mouseClick(field->visibilityButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_NE(field->visibilityButton()->text(), hiddenGlyph);

    QTest::keyClicks(edit, QStringLiteral("secret1"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(submits, QStringList{QStringLiteral("secret1")});
}

TEST_F(AccountFieldsTest, PhoneFieldReportsTheInternationalNumber) {
    std::vector<PhoneEntry> reports;
    // No entry is passed, so the field starts out with CN and +86.
    PhoneNumberField* field =
        place(new PhoneNumberField({.onChanged = [&](const PhoneEntry& e) { reports.push_back(e); },
                                    .navigator = stack_.get()},
                                   page_));
    QLineEdit* edit = field->edit();
    EXPECT_EQ(edit->objectName(), QStringLiteral("phone_field"));
    EXPECT_EQ(edit->maxLength(), 15);
    EXPECT_EQ(field->country().isoCode, QStringLiteral("CN"));
    EXPECT_EQ(field->countryButton()->text(), QStringLiteral("+86"));
    EXPECT_FALSE(field->countryButton()->icon().isNull()) << "the flag is drawn";

    QTest::keyClicks(edit, QStringLiteral("13812345678"));
    ASSERT_FALSE(reports.empty());
    // The values are the full number, the dial code and the country code: "+86" in front of the
    // typed "13812345678" gives the first.
    EXPECT_EQ(reports.back(), (PhoneEntry{"+8613812345678", "+86", "CN"}));
    EXPECT_EQ(field->entry(), reports.back());
    // Eleven digits, eleven reports; placing the field and setting its country reported nothing by
    // themselves.
    EXPECT_EQ(reports.size(), 11u) << "one report per edit";

    // Deleting the selection is a single edit. An empty text reports no number at all rather than
    // a bare "+86".
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(reports.back(), (PhoneEntry{std::nullopt, "+86", "CN"})) << "no number typed";
}

TEST_F(AccountFieldsTest, PhoneFieldKeepsTheCursorWhereTheTextsAgree) {
    PhoneNumberField* field = place(new PhoneNumberField({.navigator = stack_.get()}, page_));
    QLineEdit* edit = field->edit();
    // The fifth key is a blank, which the field takes out again. Old and new text agree on the
    // first four characters, so the cursor stays at 4.
    QTest::keyClicks(edit, QStringLiteral("1381 "));
    EXPECT_EQ(edit->text(), QStringLiteral("1381")) << "the blank goes again";
    EXPECT_EQ(edit->cursorPosition(), 4);

    edit->clear();
    // insert() adds the text in one edit, as a paste does. With its prefix it is 15 characters
    // long, just within the field's maximum length, so nothing is cut off before the field tidies
    // it.
    edit->insert(QStringLiteral("+86 13812345678"));
    EXPECT_EQ(edit->text(), QStringLiteral("13812345678"));
    EXPECT_EQ(edit->cursorPosition(), 0) << "leading characters removed: cursor at the start";
    EXPECT_EQ(field->entry(), (PhoneEntry{"+8613812345678", "+86", "CN"}));
}

TEST_F(AccountFieldsTest, PhoneFieldKeepsATypedCountryCode) {
    PhoneNumberField* field = place(new PhoneNumberField({.navigator = stack_.get()}, page_));
    QLineEdit* edit = field->edit();
    // Without a plus sign the 86 is left in the text, yet the entry still reads it as the dial
    // code: +8613812345678, not +86 followed by 8613812345678.
    QTest::keyClicks(edit, QStringLiteral("8613812345678"));
    EXPECT_EQ(edit->text(), QStringLiteral("8613812345678")) << "the text stays as typed";
    EXPECT_EQ(field->entry(), (PhoneEntry{"+8613812345678", "+86", "CN"}))
        << "the page gets the number once, in international form";
}

TEST_F(AccountFieldsTest, PhoneFieldCountryChangeAndCheck) {
    // Codes may be in lower case; their order is the order in which the countries are offered.
    setRemote("phone_countries", "cn|us");
    std::vector<PhoneEntry> reports;
    PhoneNumberField* field =
        place(new PhoneNumberField({.entry = {std::nullopt, "+1", std::nullopt},
                                    .onChanged = [&](const PhoneEntry& e) { reports.push_back(e); },
                                    .navigator = stack_.get()},
                                   page_));
    EXPECT_EQ(field->country().isoCode, QStringLiteral("US")) << "found by the dial code";
    ASSERT_EQ(field->offeredCountries().size(), 2);
    EXPECT_EQ(field->offeredCountries().first().isoCode, QStringLiteral("CN"));

    ASSERT_TRUE(field->selectCountry(QStringLiteral("CN")));
    // Typed while CN is selected, so that the later switch to US shows the same digits being read
    // anew.
    QTest::keyClicks(field->edit(), QStringLiteral("2125551234"));

    // The selector: a search box over the flags of the offered countries.
    QTest::mouseClick(field->countryButton(), Qt::LeftButton);
    CountryPickerDialog* picker = nullptr;
    // The selector opens some time after the click, so it is looked up by name until it exists.
    ASSERT_TRUE(spinUntil([&] {
        picker = window_->findChild<CountryPickerDialog*>(QStringLiteral("countryPickerDialog"));
        return picker != nullptr;
    }));
    QListWidget* rows = picker->countryList();
    ASSERT_EQ(rows->count(), 2);
    for (int i = 0; i < rows->count(); ++i) EXPECT_FALSE(rows->item(i)->icon().isNull());
    // Of +86 and +1 only the second matches, which leaves one row for Return to pick.
    QTest::keyClicks(picker->searchField(), QStringLiteral("+1"));
    EXPECT_EQ(picker->shownCodes(), QStringList{QStringLiteral("US")});
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return field->country().isoCode == QLatin1String("US"); }));
    EXPECT_EQ(stack_->depth(), 1) << "the selector closed";
    EXPECT_EQ(field->countryButton()->text(), QStringLiteral("+1"));
    EXPECT_EQ(reports.back(), (PhoneEntry{"+12125551234", "+1", "US"}))
        << "the typed number is read for the new country";

    // US is no longer offered, so the check returns true, falls back to CN and clears the text.
    // The entry then holds the country code alone, without a dial code. A second check finds
    // nothing to change and returns false.
    setRemote("phone_countries", "cn");
    EXPECT_TRUE(field->runCountryCheck());
    EXPECT_EQ(field->entry(), (PhoneEntry{std::nullopt, std::nullopt, "CN"}));
    EXPECT_TRUE(field->edit()->text().isEmpty());
    EXPECT_FALSE(field->runCountryCheck());
}

TEST_F(AccountFieldsTest, ReadOnlyPhoneFieldShowsItsEntry) {
    PhoneNumberField* field = place(new PhoneNumberField(
        {.entry = {"+8613812345678", "+86", "CN"}, .enabled = false, .navigator = stack_.get()},
        page_));
    // The field shows the national part: the full number less its "+86".
    EXPECT_EQ(field->edit()->text(), QStringLiteral("13812345678"));
    EXPECT_TRUE(field->edit()->isReadOnly());
    EXPECT_FALSE(field->countryButton()->isEnabled());
}

TEST(CountryPickerSearch, MatchesNamesCodesAndDialCodes) {
    const PhoneCountry china{QStringLiteral("CN"), QStringLiteral("+86"), QStringLiteral("China")};
    const QString local = QString::fromUtf8("中国");
    struct Case {
        const char* query;
        bool match;
    };
    // An empty query matches everything. Names and codes match in any case, and a dial code
    // matches with or without its plus, so "8" finds +86 while "86x" does not. The escaped bytes
    // go through fromUtf8() and can match only the local name, the one text here outside ASCII.
    const Case cases[] = {{"", true},    {"chi", true},    {"CN", true},
                          {"+86", true}, {"8", true},      {"86x", false},
                          {"+1", false}, {"japan", false}, {"\xE4\xB8\xAD", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(CountryPickerDialog::matchesSearch(china, local, QString::fromUtf8(c.query)),
                  c.match);
    }
}

}  // namespace
}  // namespace kestro::account

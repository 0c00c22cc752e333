/*
 * Checks that the icons on screen are the ones meant, by comparing them with a bundled table that
 * links an icon's name to the toolkit's code point and to the glyph in the font. The first test
 * ties the constants of icon_codes.h to that table, and the second scans the source tree so that
 * no constant is left out and no icon number is written elsewhere. The remaining tests build real
 * cards and buttons and compare what they show: labels by their text, button icons by their
 * pixels. When a comparison fails, the helpers search the table backwards to name the icon that
 * was drawn instead.
 */
#include "app/service/pages/check_ip_cards.h"
#include "app/service/pages/port_check_button.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/pages/country_page.h"
#include "kit_fixture.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QToolButton>

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace kestro::ui_kit {
namespace {

using testing::KitTest;

// One row of the bundled code-point table, looked up by the icon's name.
struct TableRow {
    uint toolkit = 0;
    std::optional<char32_t> font;  // none: the font has no such icon
};

// The table is read on the first call and kept for the whole run. If the resource cannot be opened
// the result is empty, which the first test asserts against. Columns 0, 1 and 3 are used: toolkit
// code point, name and font code point, both numbers in hexadecimal without a prefix.
const QHash<QString, TableRow>& tableByName() {
    static const QHash<QString, TableRow> rows = [] {
        QHash<QString, TableRow> result;
        QFile file(QStringLiteral(":/assets/icons/material-codepoints.tsv"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return result;
        QTextStream in(&file);
        in.readLine();  // header
        while (!in.atEnd()) {
            const QStringList columns = in.readLine().split(QLatin1Char('\t'));
            // Also drops blank lines, and makes the access to column 3 below valid.
            if (columns.size() < 4) continue;
            TableRow row;
            row.toolkit = columns[0].toUInt(nullptr, 16);
            // An empty column leaves the optional unset, so an icon the font lacks stays distinct
            // from one with a code point.
            if (!columns[3].isEmpty()) row.font = columns[3].toUInt(nullptr, 16);
            // The name is the key, so if a name came twice the later row would win.
            result.insert(columns[1], row);
        }
        return result;
    }();
    return rows;
}

// The font glyph the table gives the icon of that name, as text to compare with what is drawn.
QString tableGlyph(const QString& name) {
    // An unknown name and an icon without a glyph both give an empty string.
    const auto it = tableByName().constFind(name);
    if (it == tableByName().constEnd() || !it->font) return {};
    const char32_t codepoint = *it->font;
    return QString::fromUcs4(&codepoint, 1);
}

// For a name that is not in the table this gives 0, the value of a default row.
uint tableToolkit(const QString& name) { return tableByName().value(name).toolkit; }

// drawnAs falls back to name through its initializer, so a row states it just where the two
// differ. kEditSquare does: its number is checked against edit_square, but its glyph against edit.
struct NamedIcon {
    const char* constant;
    uint codepoint;
    const char* name;            // its row in the table
    const char* drawnAs = name;  // the row whose glyph stands in when the font lacks the icon
};

// Takes the constant's text and its value from one token, so the two cannot drift apart. The text
// is needed later, when the list is compared with the names found in the header. The variable
// arguments let a row pass one name or two.
#define ICON(constant, ...) \
    NamedIcon { #constant, icons::constant, __VA_ARGS__ }

// Every constant of icon_codes.h, with the icon it is meant to be.
const NamedIcon kScreenIcons[] = {
    ICON(kAccessTime, "access_time"),
    ICON(kAccountBox, "account_box"),
    ICON(kAccountCircle, "account_circle"),
    ICON(kAdd, "add"),
    ICON(kAddCircleOutline, "add_circle_outline"),
    ICON(kAddCircleOutlineOutlined, "add_circle_outline_outlined"),
    ICON(kAltRoute, "alt_route"),
    ICON(kApps, "apps"),
    ICON(kArrowBack, "arrow_back"),
    ICON(kArrowForward, "arrow_forward"),
    ICON(kArrowForwardIos, "arrow_forward_ios"),
    ICON(kArticle, "article"),
    ICON(kAssignment, "assignment"),
    ICON(kAttachFile, "attach_file"),
    ICON(kBrokenImage, "broken_image"),
    ICON(kBugReport, "bug_report"),
    ICON(kBusinessCenter, "business_center"),
    ICON(kCasino, "casino"),
    ICON(kCheck, "check"),
    ICON(kCheckCircle, "check_circle"),
    ICON(kChevronRight, "chevron_right"),
    ICON(kClear, "clear"),
    ICON(kClose, "close"),
    ICON(kCloseOutlined, "close_outlined"),
    ICON(kCloudDownload, "cloud_download"),
    ICON(kContactPageOutlined, "contact_page_outlined"),
    ICON(kContentCopy, "content_copy"),
    ICON(kDataUsage, "data_usage"),
    ICON(kDelete, "delete"),
    ICON(kDescription, "description"),
    ICON(kDevicesRounded, "devices_rounded"),
    ICON(kDownloadRounded, "download_rounded"),
    ICON(kEdit, "edit"),
    ICON(kEditOutlined, "edit_outlined"),
    ICON(kEditSquare, "edit_square", "edit"),
    ICON(kError, "error"),
    ICON(kErrorOutline, "error_outline"),
    ICON(kEvent, "event"),
    ICON(kEventAvailable, "event_available"),
    ICON(kExpandLess, "expand_less"),
    ICON(kExpandMore, "expand_more"),
    ICON(kFolderZip, "folder_zip"),
    ICON(kForumOutlined, "forum_outlined"),
    ICON(kHandyman, "handyman"),
    ICON(kHelpOutline, "help_outline"),
    ICON(kHome, "home"),
    ICON(kHourglassEmpty, "hourglass_empty"),
    ICON(kInfo, "info"),
    ICON(kInfoOutline, "info_outline"),
    ICON(kInsertDriveFile, "insert_drive_file"),
    ICON(kKeyboardArrowDown, "keyboard_arrow_down"),
    ICON(kKeyboardDoubleArrowDown, "keyboard_double_arrow_down"),
    ICON(kKeyboardDoubleArrowUp, "keyboard_double_arrow_up"),
    ICON(kLan, "lan"),
    ICON(kLanguage, "language"),
    ICON(kLightbulb, "lightbulb"),
    ICON(kLinkRounded, "link_rounded"),
    ICON(kLocationPin, "location_pin"),
    ICON(kLock, "lock"),
    ICON(kLoginRounded, "login_rounded"),
    ICON(kLoginSharp, "login_sharp"),
    ICON(kLogoutRounded, "logout_rounded"),
    ICON(kLogoutSharp, "logout_sharp"),
    ICON(kMenu, "menu"),
    ICON(kMessage, "message"),
    ICON(kNoPhotography, "no_photography"),
    ICON(kNotificationsActive, "notifications_active"),
    ICON(kOpenInNew, "open_in_new"),
    ICON(kPause, "pause"),
    ICON(kPermIdentityRounded, "perm_identity_rounded"),
    ICON(kPerson, "person"),
    ICON(kPersonOff, "person_off"),
    ICON(kPersonOutline, "person_outline"),
    ICON(kPersonPinOutlined, "person_pin_outlined"),
    ICON(kPersonPinRounded, "person_pin_rounded"),
    ICON(kPhoneAndroid, "phone_android"),
    ICON(kPhoneInTalk, "phone_in_talk"),
    ICON(kPhotoCamera, "photo_camera"),
    ICON(kPhotoLibrary, "photo_library"),
    ICON(kPictureAsPdf, "picture_as_pdf"),
    ICON(kPlace, "place"),
    ICON(kPlayArrow, "play_arrow"),
    ICON(kPowerSettingsNew, "power_settings_new"),
    ICON(kPublic, "public"),
    ICON(kQrCode2, "qr_code_2"),
    ICON(kQrCodeScanner, "qr_code_scanner"),
    ICON(kQuestionAnswerRounded, "question_answer_rounded"),
    ICON(kRadioButtonChecked, "radio_button_checked"),
    ICON(kRadioButtonUnchecked, "radio_button_unchecked"),
    ICON(kRefresh, "refresh"),
    ICON(kRemove, "remove"),
    ICON(kRouter, "router"),
    ICON(kScience, "science"),
    ICON(kSearch, "search"),
    ICON(kSend, "send"),
    ICON(kSettings, "settings"),
    ICON(kSettingsApplications, "settings_applications"),
    ICON(kShare, "share"),
    ICON(kShield, "shield"),
    ICON(kSignalWifiStatusbarConnectedNoInternet4, "signal_wifi_statusbar_connected_no_internet_4"),
    ICON(kSlideshow, "slideshow"),
    ICON(kSmartphone, "smartphone"),
    ICON(kStar, "star"),
    ICON(kSupport, "support"),
    ICON(kSupportAgent, "support_agent"),
    ICON(kSystemUpdateAltRounded, "system_update_alt_rounded"),
    ICON(kTableChart, "table_chart"),
    ICON(kTag, "tag"),
    ICON(kTelegram, "telegram"),
    ICON(kToc, "toc"),
    ICON(kTouchApp, "touch_app"),
    ICON(kTravelExplore, "travel_explore"),
    ICON(kVerifiedUser, "verified_user"),
    ICON(kVideoLibrary, "video_library"),
    ICON(kVideocam, "videocam"),
    ICON(kVisibility, "visibility"),
    ICON(kVisibilityOff, "visibility_off"),
    ICON(kWarning, "warning"),
    ICON(kWeb, "web"),
};

#undef ICON

// The path is fixed when the tests are compiled, so the source tree must still be there when they
// run.
QDir sourceRoot() { return QDir(QStringLiteral(KESTRO_SOURCE_DIR)); }

// A file that cannot be opened reads as empty text, which the header check asserts against.
QString readSource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll());
}

// Stops at the first pixel that is not fully transparent. QImage::pixel converts from the image's
// own format, so callers need not convert first.
bool hasVisiblePixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) return true;
        }
    }
    return false;
}

// The icon label of a row: the label drawn in the icon font.
QLabel* iconLabelIn(const QWidget* row) {
    // Just the family is compared, so the size of 18 passed here does not matter. The first
    // matching label in child order is returned, or null if there is none; on a widget with
    // several icon labels the caller gets the first.
    const QString family = MaterialIcons::font(18).family();
    for (auto* label : row->findChildren<QLabel*>()) {
        if (label->font().family() == family) return label;
    }
    return nullptr;
}

// Converted to the same format as the picture in drawsIcon, because two QImages of different
// formats do not compare as equal even when they look alike.
QImage glyphImage(uint toolkit, int pixelSize, const QColor& color, int side) {
    return MaterialIcons::pixmap(toolkit, pixelSize, color, side)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// A few names of the icon whose glyph that is, to say what a screen drew instead.
QString namesOfGlyph(char32_t font) {
    QStringList names;
    for (auto it = tableByName().constBegin(); it != tableByName().constEnd(); ++it) {
        if (it->font == font) names << it.key();
    }
    // The hash has no stable order and several names may share a glyph. Sorting by length and then
    // by alphabet keeps the message the same between runs and puts the plainest names first; three
    // are enough to recognise the icon.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names.isEmpty() ? QStringLiteral("no icon of the table")
                           : names.mid(0, 3).join(QStringLiteral(" / "));
}

::testing::AssertionResult showsGlyph(const QString& text, const char* name) {
    // Both sides are strings in the font's own code points. In the failure message, value(0) gives
    // 0 for an empty label instead of reading past its end.
    if (text == tableGlyph(QString::fromLatin1(name))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "shows " << namesOfGlyph(text.toUcs4().value(0)).toStdString() << " instead of "
           << name;
}

// Whether the picture of `icon` is the named icon drawn as the screen draws it.
::testing::AssertionResult drawsIcon(const QIcon& icon, const char* name, int pixelSize,
                                     const QColor& color, int side = 0) {
    // A side of 0 means that the picture is as large as the glyph. The country search passes 18
    // and 20, a glyph of 18 pixels in a picture of 20 by 20.
    const int edge = side > 0 ? side : pixelSize;
    const QImage drawn =
        icon.pixmap(QSize(edge, edge)).toImage().convertToFormat(QImage::Format_ARGB32);
    // The match is exact to the pixel, so size, colour and side have to be the ones the screen
    // uses. The right icon in another shade fails too.
    if (drawn == glyphImage(tableToolkit(QString::fromLatin1(name)), pixelSize, color, side)) {
        return ::testing::AssertionSuccess();
    }
    // From here on the aim is a helpful message. Names sharing a glyph would give the same
    // picture, so one toolkit code point is kept per glyph and each glyph is drawn once.
    QHash<char32_t, uint> toolkitOfGlyph;
    for (const TableRow& row : tableByName()) {
        if (row.font) toolkitOfGlyph.insert(*row.font, row.toolkit);
    }
    for (auto it = toolkitOfGlyph.constBegin(); it != toolkitOfGlyph.constEnd(); ++it) {
        if (drawn == glyphImage(it.value(), pixelSize, color, side)) {
            return ::testing::AssertionFailure()
                   << "draws " << namesOfGlyph(it.key()).toStdString() << " instead of " << name;
        }
    }
    return ::testing::AssertionFailure() << "draws no icon of the table instead of " << name;
}

class IconsTest : public KitTest {};

TEST_F(IconsTest, EveryIconConstantIsTheToolkitCodePointOfItsNamedIconAndDrawsThatGlyph) {
    // Without rows each lookup below would fail, so the test stops here and names the real cause.
    ASSERT_FALSE(tableByName().isEmpty()) << "the bundled code-point table did not load";
    const QFont font = MaterialIcons::font(24);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    // Qt quietly substitutes another font when the requested one is missing. Checking the name of
    // the loaded font rules that out before any glyph is judged.
    EXPECT_EQ(raw.familyName(), QStringLiteral("Material Icons"));
    const QFontMetrics metrics(font);
    for (const NamedIcon& icon : kScreenIcons) {
        SCOPED_TRACE(icon.constant);
        const auto row = tableByName().constFind(QString::fromLatin1(icon.name));
        // Asserted because the next line reads through the iterator.
        ASSERT_NE(row, tableByName().constEnd()) << icon.name << " is not in the table";
        EXPECT_EQ(icon.codepoint, row->toolkit) << "not the code point of " << icon.name;

        const QString want = tableGlyph(QString::fromLatin1(icon.drawnAs));
        ASSERT_FALSE(want.isEmpty()) << icon.drawnAs << " has no glyph in the font";
        // The label is created without a parent, so the test owns it and frees it at the end of
        // the round.
        const std::unique_ptr<QLabel> label(MaterialIcons::label(icon.codepoint, 24, Qt::black));
        EXPECT_TRUE(showsGlyph(label->text(), icon.drawnAs));
        // QFontInfo reports the font really in use, whereas the label's own font object would just
        // repeat the family that was asked for.
        EXPECT_EQ(QFontInfo(label->font()).family(), raw.familyName());

        const char32_t glyph = want.toUcs4().value(0);
        // The checks go from the character to the screen: the font lists the code point, it maps
        // to one glyph, that glyph has an outline, and drawing it leaves visible pixels. A font
        // can list a character and still have an empty shape for it, so the first step alone
        // proves little.
        EXPECT_TRUE(metrics.inFontUcs4(glyph));
        EXPECT_TRUE(raw.supportsCharacter(glyph));
        const auto indexes = raw.glyphIndexesForString(want);
        ASSERT_EQ(indexes.size(), 1);
        EXPECT_FALSE(raw.pathForGlyph(indexes.first()).isEmpty()) << "an empty glyph";
        EXPECT_TRUE(
            hasVisiblePixels(MaterialIcons::pixmap(icon.codepoint, 24, Qt::black).toImage()))
            << "nothing drawn";
    }
}

TEST_F(IconsTest, TheConstantsAreAllListedAndNoOtherCodeHoldsAnIconCodePoint) {
    // Every constant of the header is checked above.
    const QString header =
        readSource(sourceRoot().filePath(QStringLiteral("app/ui_kit/icon_codes.h")));
    ASSERT_FALSE(header.isEmpty());
    QSet<QString> listed;
    for (const NamedIcon& icon : kScreenIcons) listed.insert(QString::fromLatin1(icon.constant));
    QSet<QString> declared;
    // Names are collected from the header's text by this one form of declaration, so new constants
    // there have to be written the same way.
    const QRegularExpression constant(QStringLiteral(R"(inline constexpr uint (k\w+) = 0x)"));
    for (auto it = constant.globalMatch(header); it.hasNext();)
        declared.insert(it.next().captured(1));
    EXPECT_FALSE(declared.isEmpty());
    // Sets are compared, so order plays no part. A constant added to the header but not to
    // kScreenIcons turns up in declared alone and fails here.
    EXPECT_EQ(declared, listed);

    // Outside that header a number naming an icon, by either the toolkit's code point or the
    // font's, is a glyph that skipped the table. Text in quotes is data as the server sends it.
    QSet<uint> iconCodes;
    for (const TableRow& row : tableByName()) {
        iconCodes.insert(row.toolkit);
        if (row.font) iconCodes.insert(*row.font);
    }
    // Matches hexadecimal numbers of four or five digits that do not follow a quote or a word
    // character. 0xe5b5 and 0xf00cf are found, while 0x1F is too short, the six digits of 0x110000
    // are too many, and a number directly after an opening quote is passed over.
    const QRegularExpression literal(QStringLiteral(R"((?<![\w"'])0x([0-9A-Fa-f]{4,5})\b)"));
    QStringList strays;
    int scanned = 0;
    QDirIterator files(sourceRoot().filePath(QStringLiteral("app")), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The one place where these numbers belong.
        if (path.endsWith(QLatin1String("app/ui_kit/icon_codes.h"))) continue;
        ++scanned;
        const QStringList lines = readSource(path).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (auto it = literal.globalMatch(lines[i]); it.hasNext();) {
                // Compared as numbers, so the case of the hexadecimal digits makes no difference.
                if (iconCodes.contains(it.next().captured(1).toUInt(nullptr, 16))) {
                    // Written as path, line and text, with i + 1 because the list counts from 0.
                    strays << sourceRoot().relativeFilePath(path) + QLatin1Char(':') +
                                  QString::number(i + 1) + QStringLiteral(": ") +
                                  lines[i].trimmed();
                }
            }
        }
    }
    // A wrong source directory would yield no files and therefore no strays. This floor keeps such
    // a scan from passing.
    EXPECT_GT(scanned, 100) << "the scan of " << KESTRO_SOURCE_DIR << " found too few files";
    EXPECT_TRUE(strays.isEmpty()) << strays.join(QLatin1Char('\n')).toStdString();
}

TEST_F(IconsTest, CheckIpCardsDrawTheNamedIcons) {
    const QColor accent = currentTheme().accentColor();
    // The address, the IPv6 address and the AS number come from ranges reserved for documentation,
    // so they belong to no real network.
    service::AddressCardValues values;
    values.ip = QStringLiteral("198.51.100.9");
    values.ispName = QStringLiteral("Example Net");
    values.asn = QStringLiteral("AS64500");
    values.ipv6 = QStringLiteral("2001:db8::1");
    values.statusColor = accent;
    // The object name of a row on the card, with the table name of the icon it must show.
    const struct {
        const char* row;
        const char* icon;
    } rows[] = {
        {"check_ip_status_row", "verified_user"},
        {"check_ip_address_row", "language"},
        {"check_ip_isp_row", "router"},
        {"check_ip_asn_row", "tag"},
        {"check_ip_ipv6_row", "lan"},
    };
    // The card is built anew for each state from the same values. The row icons must be the same
    // in both, and just the eye and copy buttons may differ.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "address shown" : "address masked");
        values.ipShown = shown;
        values.ipv6Shown = shown;
        const service::AddressCard card(values);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.row);
            auto* widget = card.findChild<QWidget*>(QString::fromLatin1(row.row));
            ASSERT_NE(widget, nullptr);
            auto* icon = iconLabelIn(widget);
            ASSERT_NE(icon, nullptr);
            EXPECT_TRUE(showsGlyph(icon->text(), row.icon));
        }
        // Masked, the eye shows the address; shown, the crossed eye hides it and copy appears.
        const char* eye = shown ? "visibility_off" : "visibility";
        for (const char* toggle : {"check_ip_toggle", "check_ip_ipv6_toggle"}) {
            SCOPED_TRACE(toggle);
            auto* button = card.findChild<QToolButton*>(QString::fromLatin1(toggle));
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(drawsIcon(button->icon(), eye, 18, accent));
        }
        for (const char* copy : {"check_ip_copy", "check_ip_ipv6_copy"}) {
            SCOPED_TRACE(copy);
            auto* button = card.findChild<QToolButton*>(QString::fromLatin1(copy));
            // The copy button must exist exactly when the address is shown, so its absence is a
            // required result in the masked round and the icon is compared only in the other.
            ASSERT_EQ(button != nullptr, shown);
            if (button) {
                EXPECT_TRUE(drawsIcon(button->icon(), "content_copy", 18, accent));
            }
        }
    }

    // One card serves both places, so the second round also tests that setValues replaces what the
    // first one showed.
    service::LocationCard location;
    const struct {
        const char* placeLine;
        const char* icon;
    } places[] = {{"Example City", "place"}, {"", "warning"}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.icon);
        location.setValues(
            {.statusColor = accent, .placeLine = QString::fromLatin1(place.placeLine)});
        // Without this the lookups below could find the old refresh button and compare the icon
        // beside it.
        flushDeletes();  // the row of the values before
        auto* refresh =
            location.findChild<QToolButton*>(QStringLiteral("check_ip_location_refresh"));
        ASSERT_NE(refresh, nullptr);
        EXPECT_TRUE(drawsIcon(refresh->icon(), "refresh", 18, accent));
        // The refresh button's parent is searched, so the icon found is the one standing beside
        // that button.
        auto* icon = iconLabelIn(refresh->parentWidget());
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(showsGlyph(icon->text(), place.icon));
    }

    const service::ConnectivityCard connectivity(
        {{{"A", "a.example", 443, true}, service::TargetResult(120)}}, [] {});
    // The search covers the whole card and returns the first label in the icon font, which is
    // expected to be the one in the header.
    auto* header = iconLabelIn(&connectivity);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(showsGlyph(header->text(), "language"));
    auto* refresh = connectivity.findChild<QToolButton*>(QStringLiteral("check_ip_conn_refresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(drawsIcon(refresh->icon(), "refresh", 18, accent));
}

TEST_F(IconsTest, PortCheckButtonAndCountrySearchDrawTheNamedIcons) {
    const service::PortCheckButton ports;
    EXPECT_TRUE(drawsIcon(ports.icon(), "lan", 18, currentTheme().accentColor()));

    const CountryPickerSheet picker;
    auto* search = picker.findChild<QLineEdit*>(QStringLiteral("countrySearch"));
    ASSERT_NE(search, nullptr);
    QAction* leading = nullptr;
    // Qt keeps the clear button of a line edit as an action with an icon as well, known by this
    // internal object name. It is skipped so that the action left over is the search icon.
    for (QAction* action : search->actions()) {
        if (!action->icon().isNull() &&
            action->objectName() != QLatin1String("_q_qlineeditclearaction")) {
            leading = action;
        }
    }
    ASSERT_NE(leading, nullptr);
    // Drawn in black, not in the accent colour, and with a picture slightly larger than the glyph,
    // so the side is passed explicitly.
    EXPECT_TRUE(drawsIcon(leading->icon(), "search", 18, Qt::black, 20));
}

}  // namespace
}  // namespace kestro::ui_kit

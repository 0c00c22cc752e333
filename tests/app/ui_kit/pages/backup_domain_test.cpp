/*
 * Drives the backup domain page and its save functions against a temporary Downloads folder, then
 * decodes the written PNG with ZXing to prove that the picture still carries the configured
 * address. The fixture installs an execution context, empties the remote values and points
 * XDG_DOWNLOAD_DIR at its own folder, so a test sets backup_domain before it builds a page that
 * must show a known address. The failing cases check what the user is told and that nothing is
 * left on disk.
 */
#define ZX_USE_UTF8
#include "app/core/base/execution_context.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/pages/backup_domain_page.h"
#include "app/ui_kit/snack_bar.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

namespace kestro::ui_kit::testing {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinFor;

// The text of the QR code in the image at `path`; empty when none is found.
QString qrTextIn(const QString& path) {
    // A missing or unreadable file loads as a null image, so callers get the same empty string as
    // for a picture without a code.
    QImage image(path);
    if (image.isNull()) return {};
    // One byte per pixel is the layout that the Lum format below describes.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only points into the image's pixels, so the image must live until the read ends.
    // QImage pads each row to a multiple of four bytes, so the row stride is passed too: a width
    // of 421 has rows of 424 bytes.
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(image.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view);
    if (!result.isValid()) return {};
    return QString::fromStdString(result.text());
}

// A context of its own and a temporary Downloads folder named by XDG_DOWNLOAD_DIR.
class BackupDomainTest : public ::testing::Test {
protected:
    void SetUp() override {
        createBrandStyle();
        core::RemoteConfig::current().values = core::Json::object();
        // A fatal failure here makes gtest skip the test body, so no test writes without a folder.
        ASSERT_TRUE(downloads.isValid());
        qputenv("XDG_DOWNLOAD_DIR", downloads.path().toUtf8());
    }
    // The variable belongs to the whole process and would otherwise name a folder that is deleted
    // with the fixture.
    void TearDown() override { qunsetenv("XDG_DOWNLOAD_DIR"); }

    [[nodiscard]] QString savedPath() const { return downloads.filePath(kBackupQrFileName); }

    static QStringList snackTexts(QWidget* window) {
        QStringList texts;
        for (auto* bar : window->findChildren<SnackBar*>()) texts << bar->text();
        return texts;
    }

    // Declared before the scope that refers to it: members are destroyed in reverse order, so the
    // scope ends while its context still exists.
    core::ExecutionContext context{QStringLiteral("backup-test")};
    core::ExecutionContext::Scope scope{context};
    QTemporaryDir downloads;
};

TEST_F(BackupDomainTest, SavesTheCardWhoseQrCodeReadsBackAsTheAddress) {
    core::RemoteConfig::current().values["backup_domain"] = "https://backup.kestrovpn.example/x";
    QWidget window;
    window.resize(420, 720);
    auto* page = new BackupDomainPage(&window);
    page->move(10, 10);
    page->resize(400, page->sizeHint().height());
    window.show();
    // Show and layout events must run before the card is grabbed.
    spinFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(page->showsQrCode());

    for (int round = 0; round < 2; ++round) {  // the second save overwrites the first
        SCOPED_TRACE(round);
        // The task's result is also true in the failing test below, so it tells that the save
        // ended; the decoded file tells that it worked.
        ASSERT_TRUE(runTask(
            saveBackupQrImage(page, page->card(), kBackupQrFileName, QStringLiteral("saved"))));
        EXPECT_EQ(qrTextIn(savedPath()), QStringLiteral("https://backup.kestrovpn.example/x"));
    }
    // One entry after two saves means the second made no extra file under another name.
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files), QStringList{kBackupQrFileName});
    EXPECT_TRUE(snackTexts(&window).contains(QStringLiteral("saved")));
    EXPECT_TRUE(
        page->card()->grab().save(QDir::temp().filePath(QStringLiteral("backup_card.png")), "PNG"));
}

TEST_F(BackupDomainTest, WithoutADownloadsFolderTheUserIsToldItFailed) {
    qputenv("XDG_DOWNLOAD_DIR", downloads.filePath(QStringLiteral("missing")).toUtf8());
    QWidget window;
    window.resize(420, 720);
    auto* page = new BackupDomainPage(&window);
    window.show();
    ASSERT_TRUE(
        runTask(saveBackupQrImage(page, page->card(), kBackupQrFileName, QStringLiteral("saved"))));
    // Comparing the whole list also rules out a "saved" message beside the failure.
    EXPECT_EQ(
        snackTexts(&window),
        QStringList{core::Translator::instance().translate(QStringLiteral("image_save_fail_msg"))});
    // The save must not create the folder that is missing.
    EXPECT_FALSE(QFileInfo::exists(downloads.filePath(QStringLiteral("missing"))));
}

TEST_F(BackupDomainTest, AWriteThatFailsLeavesNoFile) {
    BackupDomainPage page;
    page.resize(400, page.sizeHint().height());
    // A directory in the file's place cannot be opened for writing.
    ASSERT_TRUE(QDir(downloads.path()).mkdir(kBackupQrFileName));
    const auto saved = runTask(saveWidgetAsPng(page.card(), kBackupQrFileName, downloads.path()));
    // Two layers: the outer value says the task finished, the inner one whether the file was
    // written.
    ASSERT_TRUE(saved);
    EXPECT_FALSE(*saved);
    const auto nowhere =
        runTask(saveWidgetAsPng(page.card(), kBackupQrFileName, downloads.filePath("gone")));
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(*nowhere);
    EXPECT_FALSE(
        QFileInfo::exists(downloads.filePath(QStringLiteral("gone/") + kBackupQrFileName)));
}

TEST_F(BackupDomainTest, ALinkInTheFilesPlaceIsReplacedNotFollowed) {
    core::RemoteConfig::current().values["backup_domain"] = "https://backup.kestrovpn.example/x";
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("keep.txt"));
    // The same QFile is reopened at the end; closing it here flushes the bytes and allows that.
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    ASSERT_TRUE(QFile::link(target, savedPath()));

    QWidget window;
    window.resize(420, 720);
    auto* page = new BackupDomainPage(&window);
    page->resize(400, page->sizeHint().height());
    window.show();
    auto* save = page->findChild<QPushButton*>(QStringLiteral("backupSaveButton"));
    ASSERT_TRUE(save);
    // The click returns no task to wait for, so the outcome is polled from the disk.
    QTest::mouseClick(save, Qt::LeftButton);
    // This is also true while no file exists at the path, so the next wait decodes the picture as
    // well. A new QFileInfo is made on each poll because one caches what it read.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return !QFileInfo(savedPath()).isSymLink(); }));
    EXPECT_TRUE(kestro::testing::spinUntil(
        [&] { return qrTextIn(savedPath()) == "https://backup.kestrovpn.example/x"; }));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Had the save written through the link, this file would hold PNG data.
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
}

TEST_F(BackupDomainTest, WithoutAConfiguredDomainTheBuiltInAddressShows) {
    const QString builtIn = backupDomainAddress();
    EXPECT_TRUE(builtIn.startsWith(QLatin1String("https://"))) << builtIn.toStdString();
    // An empty value counts as no value, and the address is worked out afresh at each call, so one
    // test can check three settings in a row.
    core::RemoteConfig::current().values["backup_domain"] = "";
    EXPECT_EQ(backupDomainAddress(), builtIn);
    core::RemoteConfig::current().values["backup_domain"] = "https://b.example";
    EXPECT_EQ(backupDomainAddress(), QStringLiteral("https://b.example"));
}

}  // namespace
}  // namespace kestro::ui_kit::testing

/*
 * Runs NetworkImageCache against a test service and a temporary folder, and decodes pictures
 * straight from bytes. A fetch yields a result with either an image or an error, while the counts
 * of downloads started and of requests served tell whether the network was used. Several tests end
 * one cache and open another over the same folder: the second starts with empty memory, so
 * whatever it knows came from disk. The inner blocks matter for this, because the first cache must
 * be destroyed before the folder is looked at.
 */
#include "app/ui_kit/network_image_cache.h"

#include "app/service/api_client.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::ui_kit {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;

class NetworkImageCacheTest : public ::testing::Test {
protected:
    // A failed start returns from here and the test body is skipped. The service's own root
    // certificate has to be trusted before the first fetch, or its certificate could not be
    // verified.
    void SetUp() override {
        ASSERT_TRUE(service_.start()) << service_.error().toStdString();
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
    }

    QString address(const char* path) const {
        return service_.baseUrl().toString() + QString::fromLatin1(path);
    }
    // The test does not create this subfolder; the cache has to do so itself.
    QString folder() const { return dir_.filePath(QStringLiteral("images")); }

    // Each test gets a new fixture object and so its own folder, which is removed with it; no
    // stored picture passes from one test to the next.
    QTemporaryDir dir_;
    testservice::TestService service_;
};

TEST_F(NetworkImageCacheTest, KeepsPicturesOnDiskAndInMemoryByAddress) {
    // The address is only ever a bound value of the index's queries.
    const QString url =
        address(testservice::kAdPicturePath) + QStringLiteral("?q=');DROP TABLE images;--");
    {
        NetworkImageCache cache(folder());
        ASSERT_TRUE(cache.hasDiskIndex());
        EXPECT_FALSE(cache.contains(url));
        auto* first = cache.load(url);
        EXPECT_EQ(cache.load(url), first);  // one download per address at a time
        // Attached before the event loop turns, so no progress signal of the running load is
        // missed.
        QSignalSpy progress(first, &NetworkImageLoad::progress);
        // Joins the load already running, which is why the count of downloads below stays at 1.
        const auto image = runTask(cache.fetch(url));
        ASSERT_TRUE(image.has_value());
        ASSERT_TRUE(image->ok()) << image->error().message.toStdString();
        EXPECT_EQ((*image)->size(), QSize(320, 480));
        EXPECT_GE(progress.count(), 1);
        EXPECT_TRUE(cache.contains(url));
        EXPECT_EQ(cache.downloadsStarted(), 1);
        // The service counts by path, so the request is found although its address carried a
        // query.
        EXPECT_EQ(service_.hits(QString::fromLatin1(testservice::kAdPicturePath)), 1);
    }
    // A new cache over the same folder has it without a download.
    NetworkImageCache again(folder());
    EXPECT_TRUE(again.contains(url));
    // The address is known but its picture is not in memory yet, so the answer above came from
    // disk. The call to image reads the file and also fills the memory, as the second memoryImage
    // check shows.
    EXPECT_FALSE(again.memoryImage(url).has_value());
    const auto image = again.image(url);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(320, 480));
    EXPECT_TRUE(again.memoryImage(url).has_value());
    const auto fetched = runTask(again.fetch(url));
    ASSERT_TRUE(fetched && fetched->ok());
    EXPECT_EQ(again.downloadsStarted(), 0);
    EXPECT_EQ(service_.hits(QString::fromLatin1(testservice::kAdPicturePath)), 1);
}

// A PNG is read without asking the image plug-ins; every other format still goes through them.
TEST(CachedPictureDecodingTest, EachFormatIsReadAndABrokenPngIsRefused) {
    // Width and height differ, so a decoder that swapped them would be caught. The format has no
    // alpha channel, which JPEG could not store.
    QImage drawn(24, 16, QImage::Format_RGB32);
    drawn.fill(Qt::darkCyan);
    // EXPECT is used because the ASSERT macros cannot stand in a function that returns a value.
    const auto encoded = [&drawn](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(drawn.save(&buffer, format)) << format;
        return bytes;
    };
    // Qt writes no GIF: the smallest one there is, one pixel.
    static const char kGif[] =
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00"
        "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    struct Case {
        const char* format;
        QByteArray bytes;
        QSize size;
    };
    const Case cases[] = {{"png", encoded("png"), drawn.size()},
                          {"jpg", encoded("jpg"), drawn.size()},
                          {"bmp", encoded("bmp"), drawn.size()},
                          {"gif", QByteArray(kGif, sizeof kGif - 1), QSize(1, 1)}};
    const ImageCacheLimits limits;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        QString error;
        const auto image = decodeCachedImage(c.bytes, limits, &error);
        ASSERT_TRUE(image.has_value()) << error.toStdString();
        EXPECT_EQ(image->size(), c.size);
    }
    QByteArray broken = encoded("png");
    // The signature takes 8 bytes and the header chunk 25, which makes 33. The cut at 40 falls
    // within the length and type of the next chunk, so the size is readable but there are no
    // pixels.
    broken.truncate(40);  // the signature and the header, then nothing
    QString error;
    EXPECT_FALSE(decodeCachedImage(broken, limits, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(NetworkImageCacheTest, FailuresAreReportedAndNothingIsKept) {
    NetworkImageCache cache(folder());
    struct Case {
        QString url;
        bool downloads;
    };
    // The first two addresses fail after a download was started. The file address, the resource
    // address and the empty one are refused before that.
    const Case cases[] = {
        {address(testservice::kMissingAdPicturePath), true},
        {address(testservice::kNotAPicturePath), true},
        {QStringLiteral("file:///etc/hosts"), false},
        {QStringLiteral("qrc:/assets/images/icon.png"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // One cache serves all cases and its counter keeps growing, so each case compares the
        // difference.
        const int before = cache.downloadsStarted();
        const auto image = runTask(cache.fetch(c.url));
        ASSERT_TRUE(image.has_value());
        EXPECT_FALSE(image->ok());
        EXPECT_FALSE(cache.contains(c.url));
        EXPECT_EQ(cache.downloadsStarted() - before, c.downloads ? 1 : 0);
    }
    // The filter picks out the picture files, since the folder may also hold the index.
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.img")}, QDir::Files).isEmpty());
}

TEST_F(NetworkImageCacheTest, PrecacheStartsOneDownloadAndLargePicturesAreRefused) {
    ImageCacheLimits limits;
    limits.maxImageBytes = 64;  // the served picture is larger
    NetworkImageCache cache(folder(), limits);
    const QString url = address(testservice::kAdPicturePath);
    // The second call finds the first download still running and starts no other. The fetch
    // further down waits for that same load and receives its failure.
    cache.precache(url);
    cache.precache(url);
    EXPECT_TRUE(cache.isLoading(url));
    EXPECT_EQ(cache.downloadsStarted(), 1);
    const auto image = runTask(cache.fetch(url));
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->ok());
    EXPECT_FALSE(cache.contains(url));
}

TEST_F(NetworkImageCacheTest, TheDiskKeepsItsSizeLimit) {
    ImageCacheLimits limits;
    // No picture fits into one byte, so whatever is written has to be removed again. The fetch
    // itself still succeeds, because the limit concerns what is kept and not what is delivered.
    limits.diskBytes = 1;
    const QString url = address(testservice::kAdPicturePath);
    {
        NetworkImageCache cache(folder(), limits);
        const auto image = runTask(cache.fetch(url));
        ASSERT_TRUE(image && image->ok());
        EXPECT_TRUE(cache.contains(url));  // still in memory
    }
    NetworkImageCache again(folder(), limits);
    EXPECT_FALSE(again.contains(url));
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.img")}, QDir::Files).isEmpty());
}

TEST_F(NetworkImageCacheTest, APictureJustStoredIsThereWhileItIsWrittenAndAfter) {
    ImageCacheLimits limits;
    // Even at one byte a pixel, 320 by 480 makes 153,600 bytes, far above this limit. A later hit
    // therefore cannot come from the memory cache.
    limits.memoryBytes = 1024;  // the picture does not fit in memory
    const QString url = address(testservice::kAdPicturePath);
    {
        NetworkImageCache cache(folder(), limits);
        const auto fetched = runTask(cache.fetch(url));
        ASSERT_TRUE(fetched && fetched->ok());
        // Whether or not the file is written yet, the picture is had without a download.
        EXPECT_TRUE(cache.contains(url));
        const auto image = cache.image(url);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(320, 480));
        const auto again = runTask(cache.fetch(url));
        ASSERT_TRUE(again && again->ok());
        EXPECT_EQ(cache.downloadsStarted(), 1);
    }
    // Read right after the cache has gone: its destruction must not lose a write that was still
    // under way.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*.img")}, QDir::Files).size(), 1);
}

TEST_F(NetworkImageCacheTest, ShowingPicturesFromDiskOpensNoDatabase) {
    const QString url = address(testservice::kAdPicturePath);
    // Qt keeps one list of connection names for the whole process, so this counts the open indexes
    // of every cache and not just of the one under test.
    const auto indexes = [] {
        return QSqlDatabase::connectionNames().filter(QStringLiteral("image_index")).size();
    };
    const auto before = indexes();  // another test's cache may be open
    {
        NetworkImageCache cache(folder());
        const auto fetched = runTask(cache.fetch(url));
        ASSERT_TRUE(fetched && fetched->ok());
    }
    // The connection has to go with its cache. The checks below compare with this number, so the
    // test stops here if it is off.
    ASSERT_EQ(indexes(), before);
    {
        NetworkImageCache again(folder());
        EXPECT_TRUE(again.contains(url));
        ASSERT_TRUE(again.image(url).has_value());
        EXPECT_EQ(indexes(), before);
        // The first new picture opens it.
        const auto other =
            runTask(again.fetch(address(testservice::kAdPicturePath) + QStringLiteral("?other")));
        ASSERT_TRUE(other && other->ok());
        // The index may be opened after the fetch has already delivered its picture, hence the
        // wait.
        EXPECT_TRUE(spinUntil([&] { return indexes() == before + 1; }));
    }
    EXPECT_EQ(indexes(), before);
    // The query makes a different address, so the same picture is stored a second time under its
    // own file.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*.img")}, QDir::Files).size(), 2);
}

}  // namespace
}  // namespace kestro::ui_kit

#include "app/platform/file_picker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::platform {
namespace {


// A picked picture keeps its name and its transparency, is scaled to the width asked for, is
// readable by the user alone, and two picks of one picture do not overwrite each other; all of
// it inside the folder given, which the picker owns and removes when it goes.
TEST(ChatImagePicker, APickedPictureKeepsItsNameAndTransparencyInsideThePickersFolder) {
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    QImage shot(2400, 120, QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    for (int x = 1200; x < 2400; ++x) {
        for (int y = 0; y < 120; ++y) shot.setPixelColor(x, y, QColor(200, 30, 30));
    }
    const QString shotPath = source.filePath(QStringLiteral("screen shot.png"));
    ASSERT_TRUE(shot.save(shotPath));
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(QColor(10, 120, 200));
    const QString photoPath = source.filePath(QStringLiteral("holiday.jpeg"));
    ASSERT_TRUE(photo.save(photoPath));

    auto folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(folder->isValid());
    const auto pickedShot = reencodePickedImage(shotPath, 1920, 70, folder->path());
    ASSERT_TRUE(pickedShot);
    const QFileInfo shotFile(*pickedShot);
    EXPECT_EQ(shotFile.fileName(), QStringLiteral("screen shot.png"));
    EXPECT_TRUE(shotFile.absoluteFilePath().startsWith(QDir(folder->path()).absolutePath()));
    const QImage readShot(*pickedShot);
    ASSERT_FALSE(readShot.isNull());
    EXPECT_EQ(readShot.width(), 1920);
    EXPECT_TRUE(readShot.hasAlphaChannel());
    EXPECT_EQ(readShot.pixelColor(10, 10).alpha(), 0);
    EXPECT_EQ(readShot.pixelColor(1900, 10).alpha(), 255);
    EXPECT_EQ(shotFile.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    const auto pickedPhoto = reencodePickedImage(photoPath, 1920, 70, folder->path());
    ASSERT_TRUE(pickedPhoto);
    EXPECT_EQ(QFileInfo(*pickedPhoto).fileName(), QStringLiteral("holiday.jpg"));
    EXPECT_EQ(QImage(*pickedPhoto).size(), QSize(800, 600));
    const auto again = reencodePickedImage(photoPath, 1920, 70, folder->path());
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *pickedPhoto);
    EXPECT_TRUE(QFileInfo::exists(*pickedPhoto));

    // Not a picture: nothing is written.
    const QString text = source.filePath(QStringLiteral("notes.png"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    EXPECT_FALSE(reencodePickedImage(text, 1920, 70, folder->path()));

    folder.reset();
    EXPECT_FALSE(QFileInfo::exists(*pickedShot));
    EXPECT_FALSE(QFileInfo::exists(*again));
    EXPECT_TRUE(QFileInfo::exists(shotPath));
}

}  // namespace
}  // namespace kestro::platform

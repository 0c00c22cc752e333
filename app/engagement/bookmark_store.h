#pragma once

#include "app/core/base/json.h"
#include "app/engagement/bookmark_records.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

namespace kestro::core {
class PreferenceStore;
}
namespace kestro::service {
class ApiClient;
}

namespace kestro::engagement {

struct BookmarkStoreLimits {  // tests pass shorter ones
    std::chrono::milliseconds logoFetch = std::chrono::seconds(3);
};

inline const QString kBookmarksKey = QStringLiteral("bookmarks");
inline const QString kDeletedDefaultBookmarkKeysKey = QStringLiteral("deletedDefaultBookmarkKeys");
inline const QString kBookmarksMigratedKey = QStringLiteral("migratedBookmarksV3130");

// The user's bookmarks of the sites portal, kept in the preferences, with the defaults the
// server announces folded in, the missing logos fetched and the edit mode the portal's views
// share. One per execution context, among the root's models; views rebuild on `changed`.
class BookmarkStore : public QObject {
    Q_OBJECT
public:
    explicit BookmarkStore(QObject* parent = nullptr);
    BookmarkStore(core::PreferenceStore* preferences, service::ApiClient* client,
                  BookmarkStoreLimits limits = {}, QObject* parent = nullptr);

    [[nodiscard]] const std::vector<BookmarkRecord>& bookmarks() const { return bookmarks_; }
    [[nodiscard]] const std::vector<BookmarkRecord>& defaultBookmarks() const {
        return defaultBookmarks_;
    }
    [[nodiscard]] const QStringList& deletedDefaultKeys() const { return deletedDefaultKeys_; }
    [[nodiscard]] const QSet<QString>& pendingLogoLinks() const { return pendingLogoLinks_; }
    [[nodiscard]] bool isLoaded() const { return isLoaded_; }
    [[nodiscard]] bool isEditMode() const { return isEditMode_; }

    // Once per run: reads the stored lists, migrates, merges the defaults, starts the logo
    // fetches and saves when anything changed.
    void loadBookmarks();
    bool addBookmark(const QString& link, const QString& title, const QString& logo = {},
                     bool leaveEditMode = false);
    [[nodiscard]] bool hasBookmark(const QString& link) const;
    void removeBookmarkAt(int index);
    void setBookmarkEditMode(bool value);
    // Writes "bookmarks"; the write is not awaited.
    void saveBookmarks();
    QCoro::Task<> fetchBookmarkLogo(QString link);
    // Starts the fetches of the logos still missing whose fetch is not under way; run once a
    // host has been chosen, since fetches before that cannot reach a server.
    void refetchMissingLogos();

signals:
    void changed();

private:
    [[nodiscard]] bool migrateBookmarksV3130();
    [[nodiscard]] bool mergeDefaultBookmarks();
    void fetchMissingLogos(bool skipPending);
    void startLogoFetch(const QString& link);
    [[nodiscard]] core::PreferenceStore* preferences() const;
    [[nodiscard]] service::ApiClient* client() const;

    core::PreferenceStore* preferences_ = nullptr;
    service::ApiClient* client_ = nullptr;
    BookmarkStoreLimits limits_;
    std::vector<BookmarkRecord> bookmarks_;
    std::vector<BookmarkRecord> defaultBookmarks_;
    QStringList deletedDefaultKeys_;
    QSet<QString> pendingLogoLinks_;
    bool isLoaded_ = false;
    bool isEditMode_ = false;
};

}  // namespace kestro::engagement

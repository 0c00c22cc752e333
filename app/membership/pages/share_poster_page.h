#pragma once

#include "app/membership/pages/poster_actions.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace kestro::account {
class UserModel;
}
namespace kestro::core {
class PreferenceStore;
}

namespace kestro::membership {

class PersonalizePosterPage;
class ReferralPosterCard;

struct SharePosterContext {
    QPointer<account::UserModel> user;
    std::optional<QString> uid;                    // the route's "uid"
    std::optional<QString> referralLink;           // the route's "referral_link"
    core::PreferenceStore* preferences = nullptr;  // none: the registry's
    PosterPlatform platform;
    std::function<core::Navigator*()> navigator;
    PosterEmailLimits limits;
};

// The values the page works out from its arguments and the signed-in user.
struct SharePosterValues {
    QString code;
    QString link;
    std::optional<QString> posterLink;
};
[[nodiscard]] SharePosterValues sharePosterValues(const SharePosterContext& context);

// The share-poster page: the referral poster, the personalisation panel and the actions.
class SharePosterPage : public QWidget {
    Q_OBJECT
public:
    explicit SharePosterPage(SharePosterContext context, QWidget* parent = nullptr);

    [[nodiscard]] ReferralPosterCard* poster() const { return poster_; }
    [[nodiscard]] PersonalizePosterPage* personalize() const { return personalize_; }
    [[nodiscard]] PosterActions* actions() const { return actions_; }

    void initPosterTexts();
    void persistPosterTexts();
    void resetPosterTexts();

private:
    void rebuild();
    void rebuildActions();
    void savePosterToDownloads();
    void sharePoster();

    SharePosterContext context_;
    core::PreferenceStore* preferences_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    ReferralPosterCard* poster_ = nullptr;
    PersonalizePosterPage* personalize_ = nullptr;
    PosterActions* actions_ = nullptr;
    QString initialMessage_;
    QString initialSignature_;
    QString actionsCode_;
    QString actionsLink_;
};

// The page's context from its route arguments.
[[nodiscard]] SharePosterContext sharePosterContextFrom(const QVariantMap& arguments,
                                                        QPointer<account::UserModel> user);

}  // namespace kestro::membership

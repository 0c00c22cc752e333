#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace kestro::membership {

// What a poster shows.
struct PosterContent {
    QString kind;
    QString message;
    QString signature;
    std::optional<QString> code;
    std::optional<QString> qrLink;
    bool alternativeLabel = false;
};

// Where a poster image comes from at the moment.
enum class PosterImageSource { Loading, Remote, BuiltIn, None };

// The shareable poster: a picture with rounded corners (transparent outside them) holding the
// background, the logo, the message and signature, the code box and the QR row. The template
// values and the look are read again at every `setContent`. Saving and sharing render exactly
// this widget.
class PosterCard : public QWidget {
    Q_OBJECT
public:
    explicit PosterCard(PosterContent content, QWidget* parent = nullptr);

    void setContent(PosterContent content);
    [[nodiscard]] const PosterContent& content() const { return content_; }

    [[nodiscard]] PosterImageSource backgroundSource() const { return backgroundSource_; }
    // The bundled background shown for the theme; empty while a remote one is used or loads.
    [[nodiscard]] const QString& builtInBackground() const { return builtInBackground_; }
    [[nodiscard]] PosterImageSource logoSource() const { return logoSource_; }
    // Whether the QR row shows the link as text because it cannot be drawn as a code.
    [[nodiscard]] bool qrShownAsText() const { return qrShownAsText_; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void loadBackground();
    void loadLogo();
    void useBuiltInBackground();
    void useBuiltInLogo();
    void showLogo(const QPixmap& logo, PosterImageSource source);
    QWidget* buildMessageBlock(QWidget* parent);
    QWidget* buildCodeBox(QWidget* parent);
    QWidget* buildQrRow(QWidget* parent);

    PosterContent content_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    QLabel* logo_;
    QPixmap background_;
    QPixmap logoPixmap_;
    std::optional<QString> backgroundUrl_;  // the remote address of the last load
    QString builtInBackground_;
    std::optional<QString> logoUrl_;
    std::optional<QString> builtInLogoPath_;  // resolved once for the card's life
    bool builtInLogoAsked_ = false;
    PosterImageSource backgroundSource_ = PosterImageSource::Loading;
    PosterImageSource logoSource_ = PosterImageSource::Loading;
    bool qrShownAsText_ = false;
};

// The referral poster of the share-poster page: works out message, code and QR link from
// the page's values and draws a `PosterCard` of kind "share".
[[nodiscard]] PosterContent referralPosterContent(const QString& code,
                                                  const std::optional<QString>& link,
                                                  const QString& message, const QString& signature);

class ReferralPosterCard : public PosterCard {
    Q_OBJECT
public:
    ReferralPosterCard(const QString& code, const std::optional<QString>& link,
                       const QString& message, const QString& signature, QWidget* parent = nullptr);
    void setInputs(const QString& code, const std::optional<QString>& link, const QString& message,
                   const QString& signature);
};

}  // namespace kestro::membership

#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace kestro::ui_kit {
class NetworkImageLoad;
}

namespace kestro::engagement {

inline constexpr uint kDefaultSiteGlyph = 0xE4F0;
inline constexpr int kSiteIconSide = 25;

// The picture of Base64 image bytes; none when the text does not decode to an image.
[[nodiscard]] std::optional<QImage> decodeBase64Logo(const QString& text);

// The 25 by 25 picture of a site button: a spinner while the logo loads, else the logo (an
// http(s) address through the image cache, or Base64 image bytes), else the fallback glyph.
class SiteIcon : public QWidget {
    Q_OBJECT
public:
    SiteIcon(std::optional<uint> glyph, QString logo, bool loading, QWidget* parent = nullptr);

    enum class Shown { Spinner, Logo, Glyph };
    [[nodiscard]] Shown shown() const { return shown_; }
    [[nodiscard]] QSize sizeHint() const override { return {kSiteIconSide, kSiteIconSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showImage(const QImage& image);
    void onLoadFinished(bool ok);

    uint glyph_;
    Shown shown_ = Shown::Glyph;
    QImage image_;
    QPointer<ui_kit::NetworkImageLoad> load_;
};

}  // namespace kestro::engagement

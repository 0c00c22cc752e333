#pragma once

#include "app/engagement/logo_image.h"
#include "app/ui_kit/icon_codes.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace kestro::ui_kit {
class NetworkImageLoad;
}

namespace kestro::engagement {

inline constexpr uint kDefaultSiteGlyph = ui_kit::icons::kPublic;
inline constexpr int kSiteIconSide = 25;

// The 25 by 25 picture of a site button: a spinner while the logo loads, else the logo (an
// http(s) address through the image cache, or Base64 image bytes decoded by `LogoImages`),
// else the fallback glyph. The picture is scaled once for the icon's size.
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
    QImage scaled_;
    QPointer<ui_kit::NetworkImageLoad> load_;
};

}  // namespace kestro::engagement

#pragma once

#include <QPushButton>

#include <optional>

namespace kestro::engagement {

class SiteIcon;

// One tile of the portal's bookmark row: a raised rounded button holding the site's picture
// and, below it, its label on at most two lines.
class SiteButton : public QPushButton {
    Q_OBJECT
public:
    SiteButton(std::optional<uint> glyph, const QString& title, const QString& logo, bool loading,
               QWidget* parent = nullptr);

    [[nodiscard]] SiteIcon* icon() const { return icon_; }

private:
    SiteIcon* icon_ = nullptr;
};

}  // namespace kestro::engagement

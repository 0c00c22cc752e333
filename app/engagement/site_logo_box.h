#pragma once

#include <QPointer>
#include <QWidget>

namespace kestro::ui_kit {
class NetworkImageLoad;
}

namespace kestro::engagement {

// The logo box of a top-site tile: the picture at the address through the image cache, a
// spinner while it loads and nothing when it fails.
class SiteLogoBox : public QWidget {
    Q_OBJECT
public:
    SiteLogoBox(const QString& url, QSize size, QWidget* parent = nullptr);

    [[nodiscard]] bool hasImage() const { return !image_.isNull(); }
    [[nodiscard]] bool isLoading() const { return spinner_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onLoadFinished(bool ok);

    QImage image_;
    QImage scaled_;  // for `scaledFor_`
    QSize scaledFor_;
    QWidget* spinner_ = nullptr;
    QPointer<ui_kit::NetworkImageLoad> load_;
};

}  // namespace kestro::engagement

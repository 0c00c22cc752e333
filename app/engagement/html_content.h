#pragma once

#include "app/ui_kit/html_style.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTextBrowser>

#include <memory>
#include <optional>

namespace kestro::ui_kit {
class NetworkImageLoad;
}

namespace kestro::engagement {

struct HtmlThemeColors;

// How a resource that the HTML named was answered.
enum class HtmlResourceSource {
    Network,  // an http(s) picture through the image cache
    Inline,   // a data: picture
    Bundle,   // a picture of the app's own assets ("asset:assets/...")
    Refused,  // anything else: local files, qrc:, relative paths, style sheets
};

struct HtmlResourceRequest {
    QUrl url;
    HtmlResourceSource source;
};

// The one view of server HTML: the app's sheet with the caller's overrides, the pre-pass
// for what the text document lacks, pictures through the network image cache with a
// progress ring, and links opened outside with `launchLink`. It loads nothing else: no
// local file, no bundle path other than the app's assets, no script.
class HtmlContent : public QTextBrowser {
    Q_OBJECT
public:
    HtmlContent(const QString& html, std::optional<ui_kit::HtmlStyleMap> overrides = std::nullopt,
                bool shrinkWrap = false, QWidget* parent = nullptr);
    ~HtmlContent() override;

    // The sheet the view renders with, after the overrides.
    [[nodiscard]] const ui_kit::HtmlStyleMap& styles() const { return styles_; }
    // What the document asked for so far, each name once, in order; the first
    // `kHtmlMaxRecordedRequests` names.
    [[nodiscard]] const QList<HtmlResourceRequest>& resourceRequests() const { return requests_; }
    static constexpr qsizetype kHtmlMaxRecordedRequests = 256;
    // How many data: and bundle pictures were decoded: each name once, however often the
    // document is laid out.
    [[nodiscard]] int picturesDecoded() const { return int(decoded_.size()); }
    // The theme colours of the current look.
    [[nodiscard]] static HtmlThemeColors themeColors();

    [[nodiscard]] QVariant loadResource(int type, const QUrl& name) override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

signals:
    // A picture of the document arrived or failed; the layout has followed.
    void imageSettled(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVariant networkImage(const QUrl& url);
    void startImage(const QUrl& url);
    void showProgress(const QUrl& url, qint64 received, qint64 total);
    void settleImage(const QUrl& url, const QImage& image);
    void relayout();
    void applyHeadingSizes();
    void note(const QUrl& url, HtmlResourceSource source);

    struct Measured {
        int width;
        int height;
    };

    ui_kit::HtmlStyleMap styles_;
    bool shrinkWrap_;
    QList<HtmlResourceRequest> requests_;
    QSet<QString> noted_;
    QHash<QString, QVariant> decoded_;  // data: and bundle pictures, by name
    qint64 inlinePixels_ = 0;           // what the data: pictures hold together
    mutable std::unique_ptr<QTextDocument> measuring_;
    mutable int measuringRevision_ = -1;
    mutable std::optional<Measured> measured_;
    QSet<QString> settled_;
    QHash<QString, QPointer<ui_kit::NetworkImageLoad>> loads_;
};

// A transparent picture of one pixel: what a missing or refused picture shows.
[[nodiscard]] QImage emptyHtmlImage();
// The progress ring shown while a picture loads: a share of the ring when the share is
// known, else a quarter turn.
[[nodiscard]] QImage htmlProgressImage(std::optional<double> share);
// The share of a download that the ring shows: received / total when the total is known and
// not below what was received.
[[nodiscard]] std::optional<double> downloadShare(qint64 received, qint64 total);

}  // namespace kestro::engagement

/*
 * Shows one picked ad, either inline or as a full-screen entry, as a picture or as HTML text.
 * AdView owns an AdViewState, starts it on the first show and redraws from its signals:
 * mediaChanged rebuilds the whole frame, changed only refreshes the close control. In the other
 * direction, taps and the close control call click and dismiss on the state, so the widgets make
 * no decisions of their own. Pictures come from the shared image cache, at once or through a load
 * that may finish after the frame was replaced. anchoredAdSlot wraps an inline view in a box of
 * limited height.
 */
#include "app/engagement/ad_view.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/html_content.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/network_image_cache.h"
#include "app/ui_kit/plain_text.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::engagement {

namespace {

constexpr uint kAdCloseIcon = ui_kit::icons::kClose;
constexpr int kAdCloseIconSize = 17;
constexpr int kAdCloseIconGap = 5;
constexpr int kAdLabelMargin = 8;
constexpr int kAdLabelPointSize = 10;
constexpr int kAdControlMinimum = 27;
constexpr int kAdControlOuterPadding = 10;
constexpr int kAdTextMinimumFullScreen = 45;
constexpr int kAdDialogInsetX = 40;
constexpr int kAdDialogInsetY = 24;
constexpr QRgb kAdBackdrop = 0x8A000000;
constexpr QRgb kAdBlackScreen = 0xFF000000;
constexpr double kAdSlotScreenShare = 0.15;
constexpr int kAdSlotMaxHeight = 90;

ui_kit::HtmlStyle adTextBodyStyle() {
    ui_kit::HtmlStyle body;
    body.lineHeight = 1.38;
    body.fontSize = ui_kit::HtmlFontSize{16, false};
    body.color = QColor::fromRgba(0xFF000000);
    body.background = QColor::fromRgba(0xFFFFFFFF);
    body.margin = ui_kit::HtmlSides::all(0);
    return body;
}

// The picture of an image ad, drawn with its fit; nothing while it loads.
class AdImageView : public QWidget {
public:
    enum class Fit { Natural, Contain, Cover };

    AdImageView(Fit fit, QWidget* parent) : QWidget(parent), fit_(fit) {
        setObjectName(QStringLiteral("adImage"));
        // The picture lets taps through so that they reach AdBody, which counts them as clicks;
        // the other widgets inside the body do the same.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void setImage(QImage image) {
        image_ = std::move(image);
        // The size hint and the height-for-width answer both change once a picture is there, so
        // the layout has to ask again.
        updateGeometry();
        update();
    }
    [[nodiscard]] bool hasImage() const { return !image_.isNull(); }

    [[nodiscard]] bool hasHeightForWidth() const override { return !image_.isNull(); }
    [[nodiscard]] int heightForWidth(int width) const override {
        if (image_.isNull() || image_.width() == 0) return 0;
        // Natural never enlarges. A 400x200 picture gets height 150 at width 300 in every fit, but
        // at width 600 Natural stays at 200 while the other fits ask for 300.
        const int shown = fit_ == Fit::Natural ? std::min(width, image_.width()) : width;
        return shown * image_.height() / image_.width();
    }
    [[nodiscard]] QSize sizeHint() const override {
        if (image_.isNull()) return {0, 0};
        return image_.size();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSize target = image_.size();
        switch (fit_) {
            case Fit::Cover:
                // Cover fills the widget and overflows on one axis: a 100x50 picture in a 100x100
                // widget is drawn at 200x100, centred, and the clip below cuts 50 pixels from each
                // side. Contain would draw it at 100x50.
                target = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
                break;
            case Fit::Contain:
                target = image_.size().scaled(size(), Qt::KeepAspectRatio);
                break;
            case Fit::Natural:
                // A picture that fits keeps its own size; a larger one shrinks as with Contain.
                if (target.width() > width() || target.height() > height()) {
                    target = image_.size().scaled(size(), Qt::KeepAspectRatio);
                }
                break;
        }
        QRect area(QPoint(0, 0), target);
        area.moveCenter(rect().center());
        painter.setClipRect(rect());
        painter.drawImage(area, image_);
    }

private:
    Fit fit_;
    QImage image_;
};

// The ad body: the media under the "ad" label; taps on it are clicks.
class AdBody : public QWidget {
public:
    AdBody(AdViewState* state, QWidget* parent) : QWidget(parent), state_(state) {
        setObjectName(QStringLiteral("adBody"));
        if (state_->hasLink()) setCursor(Qt::PointingHandCursor);
    }
    // AdView::build sets both pointers after construction. The control stays null for an inline
    // ad, so each is checked before use.
    QLabel* label = nullptr;
    QWidget* control = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) state_->click();
        // Accepting the release keeps it from travelling up to AdView, which would count a second
        // click in the black-screen layout.
        event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (label) {
            label->adjustSize();
            // Label and control lie outside the layout and are placed by hand here. In a body 320
            // wide, a label 40 wide goes to x = 320 - 40 - 8 = 272. Raising them keeps them above
            // the media.
            label->move(width() - label->width() - kAdLabelMargin, kAdLabelMargin);
            label->raise();
        }
        if (control) {
            control->adjustSize();
            control->move(width() - control->width() - kAdControlOuterPadding,
                          height() - control->height() - kAdControlOuterPadding);
            control->raise();
        }
    }

private:
    AdViewState* state_;
};

// The close control answers "back" while it has focus.
class AdCloseControl : public QToolButton {
public:
    AdCloseControl(AdViewState* state, QWidget* parent) : QToolButton(parent), state_(state) {
        setObjectName(QStringLiteral("adCloseControl"));
        // Key presses arrive only with focus, so without this policy the back and escape handling
        // below could not be reached.
        setFocusPolicy(Qt::StrongFocus);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setMinimumSize(kAdControlMinimum, kAdControlMinimum);
        setStyleSheet(QStringLiteral(
            "QToolButton { background: #FFFFFF; color: #000000; border: none; padding: 5px; }"
            " QToolButton:focus { background: rgba(0, 0, 0, 18); }"));
        connect(this, &QToolButton::clicked, this, [this] { state_->dismiss(); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
            state_->dismiss();
            event->accept();
            return;
        }
        // Other keys keep their button meaning, so the space bar still triggers clicked and with
        // it dismiss.
        QToolButton::keyPressEvent(event);
    }

private:
    AdViewState* state_;
};

}  // namespace

AdView::AdView(AdPick pick, AdOverlayEntry* entry, std::function<void()> onFinished,
               QWidget* parent)
    : QWidget(parent),
      state_(new AdViewState(std::move(pick), entry, std::move(onFinished), this)) {
    setObjectName(state_->isFullScreen() ? QStringLiteral("fullScreenAdView")
                                         : QStringLiteral("inlineAdView"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(state_, &AdViewState::changed, this, &AdView::renderControl);
    connect(state_, &AdViewState::mediaChanged, this, &AdView::build);
    connect(&core::Translator::instance(), &core::Translator::changed, state_,
            &AdViewState::checkLanguage);
    // Adding the view to the entry's layout also makes it a child of the entry, so it is deleted
    // together with the entry.
    if (entry) entry->layout()->addWidget(this);
}

// The state is a child object, and Qt deletes children in the base destructor, so it is still
// alive for this call.
AdView::~AdView() { state_->end(); }

void AdView::updatePick(AdPick pick) { state_->update(std::move(pick)); }

void AdView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A view can be hidden and shown many times, but the state may start only once.
    if (mounted_) return;
    mounted_ = true;
    state_->start();
    if (!state_->isFullScreen()) watchAccount();
}

void AdView::watchAccount() {
    const auto& viewUser = account::accountHooks().viewUserModel;
    if (account::UserModel* model = viewUser ? viewUser() : nullptr) {
        // With the state as receiver, the connection ends when the state is deleted, even if the
        // user model lives longer. The timer below is bound to the state in the same way.
        connect(model, &account::UserModel::changed, state_, &AdViewState::checkEligibility);
    }
    // Once right after mounting, as after an account change.
    QTimer::singleShot(0, state_, &AdViewState::checkEligibility);
}

// Replaces the whole frame instead of changing it in place, since the new pick may differ in type,
// layout and control. The first call finds the layout empty and skips the removal.
void AdView::build() {
    if (auto* old = layout()->takeAt(0)) {
        // Deferred deletion lets a handler that is still running in the old frame finish. The
        // layout item is no QObject and has to be deleted directly.
        if (old->widget()) old->widget()->deleteLater();
        delete old;
    }
    const int adLayout = state_->layout();
    auto* outer = new QWidget(this);
    outer->setObjectName(QStringLiteral("adFrame"));
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    auto* body = new AdBody(state_, outer);
    body_ = body;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    mediaHost_ = new QWidget(body);
    mediaHost_->setObjectName(QStringLiteral("adMedia"));
    mediaHost_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* mediaLayout = new QVBoxLayout(mediaHost_);
    mediaLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(mediaHost_);

    label_ = ui_kit::plainLabel(core::Translator::instance().translate(QStringLiteral("ad_label")),
                                body);
    label_->setObjectName(QStringLiteral("adLabel"));
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont labelFont = label_->font();
    labelFont.setPointSize(kAdLabelPointSize);
    labelFont.setBold(true);
    label_->setFont(labelFont);
    label_->setStyleSheet(QStringLiteral(
        "color: #FFFFFF; background: rgba(0, 0, 0, 153); border-radius: 4px; padding: 2px 6px;"));
    body->label = label_;
    // Cleared first because the old control goes away with the old frame; for an inline ad it
    // stays null and renderControl returns at once.
    control_ = nullptr;
    if (state_->isFullScreen()) {
        control_ = new AdCloseControl(state_, body);
        body->control = control_;
    }

    if (!state_->isFullScreen() || adLayout == kAdLayoutBlackScreen) {
        outerLayout->addWidget(body);  // the picture centres itself in the black area
    } else {
        // The other full-screen layouts keep the body off the edges and centre it vertically
        // between two stretches. A view 400 wide leaves the body 400 - 2 * 40 = 320.
        outerLayout->setContentsMargins(kAdDialogInsetX, kAdDialogInsetY, kAdDialogInsetX,
                                        kAdDialogInsetY);
        outerLayout->addStretch();
        outerLayout->addWidget(body);
        outerLayout->addStretch();
    }
    layout()->addWidget(outer);
    // Both calls rely on the members set above: the media go into mediaHost_, and the control is
    // placed against body_.
    buildMedia();
    renderControl();
    update();
}

void AdView::buildMedia() {
    const AdRecord& ad = *state_->pick().ad;
    if (ad.isImage()) {
        AdImageView::Fit fit = AdImageView::Fit::Natural;
        // A large screen takes precedence, so the cover behaviour counts only on smaller ones and
        // only for an unboxed ad.
        if (ui_kit::kitEnvironment().isLargeScreen()) {
            fit = AdImageView::Fit::Contain;
        } else if (!state_->isBoxed() && ad.behaviors.contains(kAdBehaviorCover)) {
            fit = AdImageView::Fit::Cover;
        }
        auto* image = new AdImageView(fit, mediaHost_);
        mediaHost_->layout()->addWidget(image);
        const QString address = ad.remoteMedia.value_or(QString());
        auto& cache = ui_kit::NetworkImageCache::current();
        // A picture already in the cache is set at once, which avoids an empty frame while a load
        // runs.
        if (auto held = cache.image(address)) {
            image->setImage(*held);
            return;
        }
        // The load may finish after a rebuild has deleted this picture. The guarded pointer is
        // then null and the late result is ignored, so it cannot put old media into the new frame.
        QPointer<AdImageView> shown(image);
        QPointer<AdView> self(this);
        auto* load = cache.load(address);
        connect(load, &ui_kit::NetworkImageLoad::finished, this, [self, shown, load](bool ok) {
            if (!self || !shown) return;
            if (ok) {
                shown->setImage(load->image());
            } else {
                shown->deleteLater();
                self->showTextMedia();  // a failed picture shows the ad's text instead
            }
        });
        return;
    }
    if (ad.type == kAdTypeText) showTextMedia();
}

void AdView::showTextMedia() {
    const AdRecord& ad = *state_->pick().ad;
    auto* box = new QWidget(mediaHost_);
    box->setObjectName(QStringLiteral("adText"));
    // The minimum also applies when the ad has no body text: a full-screen ad then still shows an
    // empty box 45 pixels high.
    box->setMinimumHeight(state_->isFullScreen() ? kAdTextMinimumFullScreen : 0);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    if (ad.body && !ad.body->isEmpty()) {
        auto* content = new HtmlContent(
            *ad.body, ui_kit::HtmlStyleMap{{QStringLiteral("body"), adTextBodyStyle()}}, false,
            box);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        boxLayout->addWidget(content);
    }
    mediaHost_->layout()->addWidget(box);
}

// The control has three faces: the icon alone, the countdown with the icon, or text alone. Only
// the first uses the icon font, because the others contain ordinary text. The accessible name is
// the text if there is one, otherwise the translated close name.
void AdView::renderControl() {
    if (!control_) return;
    const QString text = state_->controlText();
    const bool close = state_->controlShowsClose();
    const QString glyph = ui_kit::MaterialIcons::glyph(kAdCloseIcon).value_or(QStringLiteral("×"));
    const QString closeName =
        core::Translator::instance().translate(QStringLiteral("dialog_close"));
    control_->setAccessibleName(text.isEmpty() ? closeName : text);
    control_->setToolTip(closeName);
    if (close && text.isEmpty()) {
        control_->setFont(ui_kit::MaterialIcons::font(kAdCloseIconSize));
        control_->setText(glyph);
    } else if (close) {
        // The countdown and, a little apart, the close icon.
        control_->setFont(font());
        // Integer division turns the gap of 5 into two spaces.
        control_->setText(text + QString(kAdCloseIconGap / 2, QLatin1Char(' ')) + glyph);
    } else {
        control_->setFont(font());
        control_->setText(text);
    }
    control_->setProperty("showsClose", close);
    if (body_) {
        // A new text changes the control's width without resizing the body, so AdBody::resizeEvent
        // would not move it. In a 320x200 body, a 27x27 control goes to x = 320 - 27 - 10 = 283
        // and y = 200 - 27 - 10 = 163.
        control_->adjustSize();
        control_->move(body_->width() - control_->width() - kAdControlOuterPadding,
                       body_->height() - control_->height() - kAdControlOuterPadding);
    }
}

void AdView::paintEvent(QPaintEvent*) {
    // An inline ad and the remaining full-screen layouts paint nothing here, so what lies behind
    // the view stays visible.
    if (!state_->isFullScreen()) return;
    QPainter painter(this);
    if (state_->layout() == kAdLayoutBlackScreen) {
        painter.fillRect(rect(), QColor::fromRgba(kAdBlackScreen));
    } else if (state_->layout() == kAdLayoutDialog) {
        painter.fillRect(rect(), QColor::fromRgba(kAdBackdrop));
    }
}

void AdView::mouseReleaseEvent(QMouseEvent* event) {
    // The black area around a layout-0 ad is part of the ad.
    if (state_->isFullScreen() && state_->layout() == kAdLayoutBlackScreen &&
        event->button() == Qt::LeftButton) {
        state_->click();
    }
    // Accepted in every layout, so a tap beside the ad does not travel on to the parent widgets.
    event->accept();
}

// Returns null when there is no pick, no record or no anchor behaviour, so callers must check. The
// slot has no parent yet, and whoever receives it has to put it into a layout or delete it.
QWidget* anchoredAdSlot(const std::optional<AdPick>& pick, const QString& key,
                        std::function<void()> onFinished) {
    if (!pick || !pick->ad || !pick->ad->behaviors.contains(kAdBehaviorAnchor)) return nullptr;
    int limit = kAdSlotMaxHeight;
    if (auto* router = core::AppRouter::current(); router && router->contextWidget()) {
        limit =
            std::min(kAdSlotMaxHeight, int(router->contextWidget()->height() * kAdSlotScreenShare));
    }
    auto* slot = new QWidget;
    slot->setObjectName(key);
    slot->setMaximumHeight(std::max(0, limit));
    slot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdView(*pick, nullptr, std::move(onFinished), slot));
    return slot;
}

}  // namespace kestro::engagement

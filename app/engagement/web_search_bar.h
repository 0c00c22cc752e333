#pragma once

#include <QFrame>

class QLineEdit;
class QToolButton;
class QVariantAnimation;

namespace kestro::engagement {

// The start state of the bar: one text controller and two focus nodes, all fresh.
inline constexpr int kWebSearchBarStartTextControllers = 1;
inline constexpr int kWebSearchBarStartFocusNodes = 2;

// The portal's single-line field for an address or search words; submitting it opens the
// text with `openWebAddress`, and the text stays in the field.
class WebSearchBar : public QFrame {
    Q_OBJECT
public:
    explicit WebSearchBar(QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* field() const { return field_; }
    // Opens the field's current text.
    void submit();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyTexts();
    // The theme's corner radius; a bar on screen moves to it gradually.
    void applyLook();
    void applyShape(int radius);

    QLineEdit* field_ = nullptr;
    QToolButton* searchButton_ = nullptr;
    QVariantAnimation* shapeChange_ = nullptr;
    int shownRadius_ = -1;
};

}  // namespace kestro::engagement

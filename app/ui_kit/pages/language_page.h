#pragma once

#include <QWidget>

namespace kestro::ui_kit {

// The screen of route "languages": one card per offered language, each naming itself; the
// current one in the theme's primary colour. A tap switches the language.
class LanguagePage : public QWidget {
    Q_OBJECT
public:
    explicit LanguagePage(QWidget* parent = nullptr);

private:
    void rebuild();

    QWidget* content_ = nullptr;
};

}  // namespace kestro::ui_kit

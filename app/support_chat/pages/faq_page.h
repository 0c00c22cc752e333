#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace kestro::support_chat {

// The screen of route "faq": the FAQ of the current language by category, each question an
// expandable tile with its HTML answer and link buttons. Entries whose title matches the
// "title" argument (equal, or containing it with "contain") start expanded.
class FaqPage : public QWidget {
    Q_OBJECT
public:
    FaqPage(QString title, bool contain, QWidget* parent = nullptr);
    ~FaqPage() override;

    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool moreLinkOpenable() const { return moreOpenable_; }

signals:
    // The load the page started (or its forced refresh) has finished.
    void loaded();

private:
    void startLoad(bool force);
    void checkMoreLink();
    void rebuild();
    QWidget* buildStatus();
    QWidget* buildCategory(const QString& name, int categoryIndex);
    QWidget* buildEntry(int categoryIndex, int entryIndex);

    QString title_;
    bool contain_ = false;
    bool loading_ = true;
    bool moreOpenable_ = false;
    QWidget* content_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro::support_chat

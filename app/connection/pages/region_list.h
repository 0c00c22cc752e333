#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace kestro::account {
class UserModel;
}

namespace kestro::connection {

class NodeController;

// The regions of one node type as country groups and region rows; a tap on a row starts the
// automatic choice over that row's nodes. An admin also sees every node with the facts of
// its last test. Rebuilt whenever the node list changes, and when the user becomes or stops
// being an admin.
class RegionList : public QWidget {
    Q_OBJECT
public:
    RegionList(QString type, NodeController* nodes, account::UserModel* user,
               QWidget* parent = nullptr);

    [[nodiscard]] const QString& type() const { return type_; }
    [[nodiscard]] QTreeWidget* rows() const { return rows_; }
    // Builds the rows again from the node list.
    void rebuild();

private:
    void buildRows();
    void onRowActivated(QTreeWidgetItem* item);
    [[nodiscard]] bool adminUser() const;

    QString type_;
    QPointer<NodeController> nodes_;
    QPointer<account::UserModel> user_;
    QTreeWidget* rows_;
    QTreeWidgetItem* lastClicked_ = nullptr;
    QElapsedTimer lastClick_;
    bool builtForAdmin_ = false;  // what the rows were last built for
};

// The name a region of `type` shows: its masked label while masking is on, else the server's
// name of the region or its country, else a built-in text, else the key itself.
[[nodiscard]] QString regionDisplayName(const NodeController& nodes, const QString& type,
                                        const QString& regionKey);

}  // namespace kestro::connection

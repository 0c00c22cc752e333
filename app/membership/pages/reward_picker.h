#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QWidget;

namespace kestro::membership {

// A section heading of the rewards page.
QLabel* rewardSectionHeading(const QString& text);
// A drop-down over `labels` inside a decorated field labelled `hint`; the selected entry is
// drawn in the accent colour. Disabled when there is nothing to pick. The field holding the
// picker is its parent widget.
QComboBox* rewardPicker(const QString& objectName, const QString& hint, const QStringList& labels,
                        int selected);

}  // namespace kestro::membership

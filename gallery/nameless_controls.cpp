/*
 * Walks the accessibility tree under a widget depth first and collects the visible controls that
 * have no readable name. findNamelessControls starts the walk, and walkNamelessControls tests each
 * node's role and name, then goes on to its children whether or not the node was listed. Parents
 * therefore come before their children in the result. isReadableName decides what counts as a
 * name.
 */
#include "gallery/nameless_controls.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QTextEdit>
#include <QWidget>

namespace kestro::gallery {

namespace {

// Deeper trees than this are a cycle in some widget's accessible children.
constexpr int kNamelessWalkDepthLimit = 64;
constexpr char32_t kIconRangeStart = 0xE000;
constexpr char32_t kIconRangeEnd = 0xF8FF;
constexpr char32_t kSupplementaryIconStart = 0xF0000;
const QString kNamelessPathSeparator = QStringLiteral("/");

// The role words of the controls that need a name; other roles are passed over.
QString controlRoleWord(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
            return QStringLiteral("button");
        case QAccessible::RadioButton:
            return QStringLiteral("radio button");
        case QAccessible::CheckBox:
            return QStringLiteral("check box");
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::SpinBox:
            return QStringLiteral("field");
        default:
            return QString();
    }
}

QString namelessNodeLabel(const QObject* object) {
    if (!object->objectName().isEmpty()) return object->objectName();
    return QString::fromLatin1(object->metaObject()->className());
}

// Climbs from the object to the root and prepends each label, so the path reads root first, as in
// "page/toolbar/QToolButton" for an unnamed tool button. If the root is not among the parents, the
// climb ends at the topmost one.
QString namelessPathBelow(const QObject* root, const QObject* object) {
    QStringList parts;
    for (const QObject* at = object; at; at = at->parent()) {
        parts.prepend(namelessNodeLabel(at));
        if (at == root) break;
    }
    return parts.join(kNamelessPathSeparator);
}

// Rich text shown through a read-only text view is reading matter, not a field.
bool isReadingMatter(QAccessibleInterface* node) {
    return node->role() == QAccessible::EditableText && node->state().readOnly &&
           qobject_cast<QTextEdit*>(node->object());
}

void walkNamelessControls(QAccessibleInterface* node, const QObject* root, int depth,
                          QList<NamelessControl>& found) {
    if (!node || !node->isValid() || depth > kNamelessWalkDepthLimit) return;
    // Returning here skips the whole subtree, so nothing below an invisible node is listed.
    if (node->state().invisible) return;
    const QString role = controlRoleWord(node->role());
    if (!role.isEmpty() && !isReadingMatter(node) &&
        !isReadableName(node->text(QAccessible::Name))) {
        const QObject* object = node->object();
        NamelessControl control;
        control.role = role;
        // An accessible node may have no QObject behind it; it is still listed, with its role
        // alone.
        if (object) {
            control.className = QString::fromLatin1(object->metaObject()->className());
            control.objectName = object->objectName();
            control.path = namelessPathBelow(root, object);
        }
        found.append(control);
    }
    const int children = node->childCount();
    for (int i = 0; i < children; ++i) {
        walkNamelessControls(node->child(i), root, depth + 1, found);
    }
}

}  // namespace

bool isReadableName(const QString& name) {
    for (const char32_t point : name.toUcs4()) {
        if (QChar::isSpace(point)) continue;
        if (point >= kIconRangeStart && point <= kIconRangeEnd) continue;
        // No upper bound is needed: from U+F0000 on, Unicode has only the two private-use planes.
        if (point >= kSupplementaryIconStart) continue;
        return true;
    }
    return false;
}

QList<NamelessControl> findNamelessControls(QWidget* root) {
    QList<NamelessControl> found;
    if (!root) return found;
    walkNamelessControls(QAccessible::queryAccessibleInterface(root), root, 0, found);
    return found;
}

}  // namespace kestro::gallery

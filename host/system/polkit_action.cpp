/*
 * Looks up a polkit action by scanning the policy files of a folder in name order and parsing each
 * as XML until one holds the action with an absolute program path. A file that cannot be opened,
 * is too large or does not parse up to the end of the action is passed over, and the search goes
 * on with the next.
 */
#include "host/system/polkit_action.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace kestro::host {

namespace {

constexpr char kSystemActions[] = "/usr/share/polkit-1/actions";
constexpr char kExecPathKey[] = "org.freedesktop.policykit.exec.path";
// Policy files are small; a larger one is not read.
constexpr qint64 kLargestPolicy = qint64(1) << 20;

// The action `id` in one policy document, when it has a program.
std::optional<PolkitAction> actionIn(const QByteArray& document, const QString& id) {
    QXmlStreamReader xml(document);
    std::optional<PolkitAction> found;
    bool inside = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            if (name == QLatin1String("action")) {
                // Set anew at each action, so messages and annotations of other actions in the
                // same file are ignored.
                inside = xml.attributes().value(QLatin1String("id")) == id;
                if (inside) found = PolkitAction{id, {}, {}};
            } else if (inside && name == QLatin1String("message") &&
                       !xml.attributes().hasAttribute(QLatin1String("xml:lang"))) {
                // readElementText() also consumes the closing tag and raises a parse error on
                // child elements. simplified() joins a message wrapped over several lines.
                found->message = xml.readElementText().simplified();
            } else if (inside && name == QLatin1String("annotate") &&
                       xml.attributes().value(QLatin1String("key")) ==
                           QLatin1String(kExecPathKey)) {
                found->program = xml.readElementText().trimmed();
            }
        } else if (token == QXmlStreamReader::EndElement && inside &&
                   xml.name() == QLatin1String("action")) {
            // The action is complete, so the rest of the document is not parsed and errors there
            // do not matter.
            break;
        }
    }
    // An action without the annotation has an empty program, which is not an absolute path, so it
    // is dropped here too.
    if (xml.hasError() || !found || !QDir::isAbsolutePath(found->program)) return std::nullopt;
    return found;
}

}  // namespace

std::optional<PolkitAction> PolkitAction::find(const QString& id, const QString& folder) {
    const QDir actions(folder.isEmpty() ? QString::fromLatin1(kSystemActions) : folder);
    for (const QString& name :
         actions.entryList({QStringLiteral("*.policy")}, QDir::Files, QDir::Name)) {
        QFile file(actions.filePath(name));
        if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestPolicy) continue;
        if (auto action = actionIn(file.read(kLargestPolicy), id)) return action;
    }
    return std::nullopt;
}

}  // namespace kestro::host

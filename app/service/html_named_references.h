#pragma once

#include <QStringView>

#include <optional>
#include <string_view>

namespace kestro::service {

struct HtmlNamedReference {
    qsizetype length = 0;       // characters of the name, its ";" included when it has one
    std::u16string_view value;  // the one or two characters it stands for
};

// The longest named character reference of HTML that `text` (what follows an "&") starts
// with; none when no name fits. A few old names also count without their ";".
[[nodiscard]] std::optional<HtmlNamedReference> matchHtmlNamedReference(QStringView text);

}  // namespace kestro::service

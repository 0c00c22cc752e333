/*
 * Rewrites server HTML in one forward scan, copying most of it unchanged and altering the elements
 * that the sheet hides or borders. The scanner first reduces the sheet to rules with plain
 * selectors, then walks the input with a single position that each handler moves past what it
 * consumed. Start tags choose an action and push it on a stack of open elements; end tags and
 * implied closes pop that stack, and the stored action decides what closing markup is written.
 * Output goes through one gate that discards text while a hidden element is open. The result is
 * finally wrapped in a body if it has none.
 */
#include "app/engagement/html_prepass.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace kestro::engagement {

using ui_kit::HtmlSides;
using ui_kit::HtmlStyle;
using ui_kit::HtmlStyleMap;

namespace {

// Nested boxes make the text document's table layout slow; deeper ones stay plain.
constexpr int kPrepassMaxBoxDepth = 3;

// ASCII letters only, unlike QChar::isLetter, so a "<" followed by an accented letter stays text
// and opens no tag.
bool isPrepassLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool isPrepassSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// These hold no content and have no end tag, so they must stay off the stack of open elements; an
// img pushed there would count as open until an outer element closed.
bool isVoidElement(const QString& name) {
    static const QStringList names{"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                   "input", "link", "meta", "param", "source", "track", "wbr"};
    return names.contains(name);
}

// A start tag of these ends an open paragraph, as in a browser.
bool closesParagraph(const QString& name) {
    static const QStringList names{"p",  "div", "ul", "ol",         "table", "h1", "h2", "h3",
                                   "h4", "h5",  "h6", "blockquote", "pre",   "hr", "dl"};
    return names.contains(name);
}

bool isRawTextElement(const QString& name) {
    static const QStringList names{"script", "style",   "textarea", "title",   "xmp",
                                   "iframe", "noembed", "noframes", "noscript"};
    return names.contains(name);
}

// A selector of one compound: an optional tag and classes.
struct PlainSelector {
    QString tag;  // empty: any element
    QStringList classes;
};

// Splits at the dots: "p.note" gives tag p and class note, and ".alert.big" gives no tag and two
// classes. Selectors such as "ul li" or "a:hover" fail the name check and yield nothing. The tag
// is lowered to match scanned names, while classes keep their case.
std::optional<PlainSelector> plainSelectorOf(const QString& text) {
    PlainSelector selector;
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.isEmpty() || text.trimmed().isEmpty()) return std::nullopt;
    const auto isNamePart = [](const QString& part) {
        if (part.isEmpty()) return false;
        for (const QChar c : part) {
            if (!(isPrepassLetter(c) || c.isDigit() || c == u'-' || c == u'_')) return false;
        }
        return true;
    };
    if (!parts[0].isEmpty()) {
        if (!isNamePart(parts[0])) return std::nullopt;
        selector.tag = parts[0].toLower();
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!isNamePart(parts[i])) return std::nullopt;
        selector.classes.append(parts[i]);
    }
    if (selector.tag.isEmpty() && selector.classes.isEmpty()) return std::nullopt;
    return selector;
}

struct PrepassRule {
    PlainSelector selector;
    // Points into the style map given to prepassRulesOf, so that map has to outlive the rules.
    const HtmlStyle* style;
};

std::vector<PrepassRule> prepassRulesOf(const HtmlStyleMap& styles) {
    std::vector<PrepassRule> rules;
    for (const auto& [text, style] : styles) {
        // A selector list such as "h1, .big" becomes two rules that share one style; a part that
        // is not plain is skipped without losing the others.
        for (const QString& part : text.split(QLatin1Char(','))) {
            if (auto selector = plainSelectorOf(part)) rules.push_back({*selector, &style});
        }
    }
    return rules;
}

struct PrepassAttribute {
    QString name;
    QString value;
    // Tells a bare attribute from one with an empty value, so that alt="" is not rebuilt as alt.
    bool hasValue = false;
};

struct PrepassTag {
    QString name;  // lower case
    std::vector<PrepassAttribute> attributes;
    bool selfClosing = false;
};

// Keep writes the tag as it came, Drop leaves out the element and its content, Box wraps the
// element in a table, and Flatten leaves out just its tags. The choice is stored with the open
// element because its close must match.
enum class PrepassAction { Keep, Drop, Box, Flatten };

struct OpenElement {
    QString name;
    PrepassAction action;
};

// What the sheet's plain selectors make of one element.
struct ElementLook {
    // One matching rule that hides is enough; a later matching rule cannot show the element again.
    bool hidden = false;
    bool boxed = false;
    // Merged from every matching rule, including those without a border, so a text colour given by
    // a tag rule also reaches the box.
    HtmlStyle box;
    QStringList boxClasses;
};

QStringList classListOf(const QString& value) {
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\n\\f\\r]+"));
    return value.split(spaces, Qt::SkipEmptyParts);
}

// Values keep the entities they had in the source, so "&" is left alone; escaping it would turn
// "&amp;" into "&amp;amp;". A double quote can occur in a value that was written in single quotes.
QString escapeAttribute(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return out;
}

QString cssColorText(const QColor& color) { return color.name(QColor::HexRgb); }

// Writes a declaration for each side that is set, zero included; an unset side is left out rather
// than written as 0px.
void appendSideDeclarations(QStringList& out, const char* property, const HtmlSides& sides) {
    const auto side = [&](const char* name, const std::optional<int>& value) {
        if (value) {
            out << QStringLiteral("%1-%2: %3px")
                       .arg(QLatin1String(property), QLatin1String(name))
                       .arg(*value);
        }
    };
    side("top", sides.top);
    side("right", sides.right);
    side("bottom", sides.bottom);
    side("left", sides.left);
}

// Margins and border colour go on the table, padding and text colour on the cell, and the
// background on both. Border width and a base padding are given as table attributes.
QString boxOpening(const HtmlStyle& style) {
    QStringList table{QStringLiteral("border-style: solid"),
                      QStringLiteral("border-collapse: collapse")};
    if (style.border) table << QStringLiteral("border-color: ") + cssColorText(style.border->color);
    if (style.margin) appendSideDeclarations(table, "margin", *style.margin);
    if (style.background)
        table << QStringLiteral("background-color: ") + cssColorText(*style.background);
    QStringList cell;
    if (style.padding) appendSideDeclarations(cell, "padding", *style.padding);
    if (style.color) cell << QStringLiteral("color: ") + cssColorText(*style.color);
    if (style.background)
        cell << QStringLiteral("background-color: ") + cssColorText(*style.background);
    const int border = style.border ? std::max(0, style.border->width) : 0;
    // The table attribute holds a single number, so the top padding stands for all sides there;
    // the cell's style carries the separate sides.
    const int padding = style.padding && style.padding->top ? std::max(0, *style.padding->top) : 0;
    return QStringLiteral(
               R"(<table width="100%" cellspacing="0" cellpadding="%1" border="%2" style="%3"><tr><td style="%4">)")
        .arg(padding)
        .arg(border)
        .arg(table.join(QStringLiteral("; ")), cell.join(QStringLiteral("; ")));
}

const QString kBoxClosing = QStringLiteral("</td></tr></table>");

class PrepassScanner {
public:
    // Keeps a view of the input and pointers into the sheet, so both must stay alive until run()
    // returns. The extra quarter of capacity leaves room for box markup.
    PrepassScanner(QStringView html, const HtmlStyleMap& styles)
        : html_(html), rules_(prepassRulesOf(styles)) {
        out_.reserve(html.size() + html.size() / 4);
    }

    // Each turn moves at_ forward, which ends the loop. Meant for one call per scanner, since the
    // output is moved out at the end.
    QString run() {
        while (at_ < html_.size()) {
            const QChar c = html_[at_];
            if (c != u'<') {
                const qsizetype next = html_.indexOf(u'<', at_);
                const qsizetype stop = next < 0 ? html_.size() : next;
                text(at_, stop);
                at_ = stop;
                continue;
            }
            // Has to come before the "<!" case, which would end a comment at the first ">" inside
            // it.
            if (startsWith(u"<!--")) {
                copyThrough(u"-->");
            } else if (startsWith(u"</") && at_ + 2 < html_.size() &&
                       isPrepassLetter(html_[at_ + 2])) {
                endTag();
            } else if (at_ + 1 < html_.size() && isPrepassLetter(html_[at_ + 1])) {
                startTag();
            } else if (startsWith(u"<!") || startsWith(u"<?")) {
                copyThrough(u">");
            } else {
                // A "<" that starts no markup, as in "a < b", is copied as one character and
                // scanning resumes right after it.
                text(at_, at_ + 1);
                ++at_;
            }
        }
        closeEverything();
        return std::move(out_);
    }

private:
    [[nodiscard]] bool dropping() const { return dropRoot_ >= 0; }

    bool startsWith(QStringView prefix) const { return html_.mid(at_).startsWith(prefix); }

    // The single way into the output. Handlers can go on tracking tags inside a hidden element
    // without writing anything.
    void put(QStringView text) {
        if (!dropping()) out_ += text;
    }

    void text(qsizetype from, qsizetype to) { put(html_.mid(from, to - from)); }

    void copyThrough(QStringView closing) {
        // Searching from just after the "<" lets "<!-->" close itself, because its dashes serve
        // both ends. Without a closing mark the rest of the input is copied.
        const qsizetype end = html_.indexOf(closing, at_ + 1);
        const qsizetype stop = end < 0 ? html_.size() : end + closing.size();
        text(at_, stop);
        at_ = stop;
    }

    QString readName() {
        const qsizetype from = at_;
        while (at_ < html_.size() && !isPrepassSpace(html_[at_]) && html_[at_] != u'/' &&
               html_[at_] != u'>') {
            ++at_;
        }
        return html_.mid(from, at_ - from).toString();
    }

    void skipSpaces() {
        while (at_ < html_.size() && isPrepassSpace(html_[at_])) ++at_;
    }

    // A quoted value runs to the same quote and may contain ">"; if that quote is missing, it
    // takes the rest of the input. An unquoted value stops at a space or ">", so in src=a/> the
    // slash belongs to the value and the tag is not self-closing.
    QString readValue() {
        if (at_ >= html_.size()) return {};
        const QChar quote = html_[at_];
        if (quote == u'"' || quote == u'\'') {
            const qsizetype end = html_.indexOf(quote, at_ + 1);
            const qsizetype stop = end < 0 ? html_.size() : end;
            QString value = html_.mid(at_ + 1, stop - at_ - 1).toString();
            at_ = end < 0 ? html_.size() : end + 1;
            return value;
        }
        const qsizetype from = at_;
        while (at_ < html_.size() && !isPrepassSpace(html_[at_]) && html_[at_] != u'>') ++at_;
        return html_.mid(from, at_ - from).toString();
    }

    // At "<" and a letter; false when the input ends inside the tag.
    bool readTag(PrepassTag& tag) {
        ++at_;
        tag.name = readName().toLower();
        while (at_ < html_.size()) {
            skipSpaces();
            if (at_ >= html_.size()) break;
            const QChar c = html_[at_];
            if (c == u'>') {
                ++at_;
                return true;
            }
            if (c == u'/') {
                ++at_;
                if (at_ < html_.size() && html_[at_] == u'>') {
                    tag.selfClosing = true;
                    ++at_;
                    return true;
                }
                // A slash that is not followed by ">" is skipped and acts as a separator between
                // attributes.
                continue;
            }
            PrepassAttribute attribute;
            const qsizetype from = at_;
            while (at_ < html_.size() && !isPrepassSpace(html_[at_]) && html_[at_] != u'=' &&
                   html_[at_] != u'>' && html_[at_] != u'/') {
                ++at_;
            }
            if (at_ == from) ++at_;  // a stray "=" ahead of any name
            attribute.name = html_.mid(from, at_ - from).toString().toLower();
            skipSpaces();
            if (at_ < html_.size() && html_[at_] == u'=') {
                ++at_;
                skipSpaces();
                attribute.value = readValue();
                attribute.hasValue = true;
            }
            tag.attributes.push_back(std::move(attribute));
        }
        return false;
    }

    // Applies the matching rules in the order of the sheet, without weighing specificity. A rule
    // matches when its tag, if given, is equal and all its classes are present: ".alert.big" needs
    // both, whatever other classes the element has.
    ElementLook lookOf(const PrepassTag& tag) const {
        QStringList classes;
        for (const auto& attribute : tag.attributes) {
            if (attribute.name == QLatin1String("class")) {
                classes = classListOf(attribute.value);
                // Only the first class attribute counts when a tag repeats it.
                break;
            }
        }
        ElementLook look;
        for (const auto& rule : rules_) {
            if (!rule.selector.tag.isEmpty() && rule.selector.tag != tag.name) continue;
            bool matches = true;
            for (const QString& wanted : rule.selector.classes)
                matches = matches && classes.contains(wanted);
            if (!matches) continue;
            look.hidden = look.hidden || rule.style->displayNone;
            look.box.mergeFrom(*rule.style);
            if (rule.style->border) {
                look.boxed = true;
                // Just the classes of bordering rules are collected. Left on the inner element,
                // they would let the sheet style it a second time inside the box.
                look.boxClasses += rule.selector.classes;
            }
        }
        return look;
    }

    // With alert removed, <div class='alert note' id=x> becomes <div class="note" id="x">. A class
    // attribute left with no names is omitted.
    QString rebuiltStartTag(const PrepassTag& tag, const QStringList& removedClasses) const {
        QString out = QLatin1Char('<') + tag.name;
        for (const auto& attribute : tag.attributes) {
            QString value = attribute.value;
            if (attribute.name == QLatin1String("class")) {
                QStringList kept;
                for (const QString& name : classListOf(value)) {
                    if (!removedClasses.contains(name)) kept.append(name);
                }
                if (kept.isEmpty()) continue;
                value = kept.join(QLatin1Char(' '));
            }
            out += QLatin1Char(' ') + attribute.name;
            if (attribute.hasValue || attribute.name == QLatin1String("class")) {
                out += QStringLiteral("=\"") + escapeAttribute(value) + QLatin1Char('"');
            }
        }
        out += tag.selfClosing ? QStringLiteral("/>") : QStringLiteral(">");
        return out;
    }

    void startTag() {
        const qsizetype from = at_;
        PrepassTag tag;
        if (!readTag(tag)) {
            text(from, html_.size());  // a tag cut off by the end of the input
            return;
        }
        const QStringView original = html_.mid(from, at_ - from);
        // The text document takes a link element for a container of everything after it,
        // and would load nothing through it anyway.
        if (tag.name == QLatin1String("link")) return;
        // Comes before the new element is judged, since closing a hidden paragraph or list item
        // may end the dropping, and the new element must then be matched and written.
        closeImpliedBy(tag.name);
        const bool opens = !tag.selfClosing && !isVoidElement(tag.name);
        PrepassAction action = PrepassAction::Keep;
        ElementLook look;
        // Inside a dropped element no rules are matched, so no box or second drop begins there and
        // boxDepth_ keeps counting boxes that were really written.
        if (!dropping()) look = lookOf(tag);
        // Hiding is tested ahead of depth, so that hidden content past the depth limit is left out
        // instead of being flattened into view.
        if (look.hidden) {
            action = PrepassAction::Drop;
        } else if (opens && qsizetype(open_.size()) >= kHtmlPrepassMaxDepth) {
            // Deeper elements keep their content but not their element: each level of
            // nesting costs the text document's layout more than the one above it.
            action = PrepassAction::Flatten;
        } else if (look.boxed && boxDepth_ < kPrepassMaxBoxDepth) {
            action = PrepassAction::Box;
        }

        if (action == PrepassAction::Drop) {
            // Taken before the push, so it equals the element's own index. With two elements open
            // it is 2, the push makes three, and popping back to two ends the drop. An element
            // without content needs no such mark.
            if (opens) dropRoot_ = qsizetype(open_.size());
        } else if (action == PrepassAction::Box) {
            put(boxOpening(look.box));
            put(rebuiltStartTag(tag, look.boxClasses));
            // An element such as hr gets no end tag that could close its box later, so the table
            // is closed at once.
            if (!opens) {
                put(kBoxClosing);
            } else {
                ++boxDepth_;
            }
        } else if (action == PrepassAction::Keep) {
            put(original);
        }
        if (opens) {
            // Pushed for every action, even while dropping, so that end tags pair with the right
            // start tags.
            open_.push_back({tag.name, action});
            ++openByName_[tag.name];
            // Runs after the push, because the end tag it stops at is then handled by endTag(),
            // which needs the element on the stack.
            if (isRawTextElement(tag.name)) rawText(tag.name);
        }
    }

    // The content of a raw-text element runs to its end tag, markup and all.
    void rawText(const QString& name) {
        const QString closing = QStringLiteral("</") + name;
        const qsizetype end = html_.indexOf(closing, at_, Qt::CaseInsensitive);
        const qsizetype stop = end < 0 ? html_.size() : end;
        text(at_, stop);
        at_ = stop;
    }

    void endTag() {
        const qsizetype from = at_;
        at_ += 2;
        const QString name = readName().toLower();
        const qsizetype close = html_.indexOf(u'>', at_);
        at_ = close < 0 ? html_.size() : close + 1;
        const QStringView original = html_.mid(from, at_ - from);
        if (name == QLatin1String("link")) return;
        // The counter answers without walking the stack, which keeps a long run of stray end tags
        // cheap.
        if (openByName_.value(name) == 0) {
            put(original);  // closes nothing; the renderer ignores it as well
            return;
        }
        closeThrough(name, original);
    }

    // Pops up to the innermost open element named `name`; elements above it close without
    // an end tag. `original` is the end tag written, none for an implied close.
    void closeThrough(const QString& name, std::optional<QStringView> original) {
        // For "<div><b>x</div>", b is popped with nothing written, then div is popped and its end
        // tag copied. Callers make sure that an element of that name is open; otherwise the whole
        // stack would be emptied.
        while (!open_.empty()) {
            const OpenElement top = open_.back();
            const bool target = top.name == name;
            const bool wasDropping = dropping();
            popTop();
            if (top.action == PrepassAction::Box) {
                // The element's end tag belongs inside the cell, so it precedes the table's
                // closing. The table is closed even when the element ends without a tag of its
                // own, since its opening was already written.
                if (target && original) put(*original);
                put(kBoxClosing);
                --boxDepth_;
            } else if (target && original && top.action == PrepassAction::Keep && !wasDropping) {
                // Popping the root of a drop has already reopened the output, so it is the Drop
                // action that keeps the hidden element's end tag out here.
                put(*original);
            }
            if (target) break;
        }
    }

    // The closes a browser implies: a list item ends the open item of its list, and a block
    // ends an open paragraph.
    void closeImpliedBy(const QString& name) {
        if (name == QLatin1String("li")) {
            for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
                // Stops at the nearest list, so the first item of a nested list does not close the
                // outer item that contains it.
                if (it->name == QLatin1String("ul") || it->name == QLatin1String("ol")) return;
                if (it->name == QLatin1String("li")) {
                    closeThrough(QStringLiteral("li"), std::nullopt);
                    return;
                }
            }
            return;
        }
        // Applies only when the paragraph is the innermost open element; in "<p><b>x<div>" the
        // open b prevents the implied close.
        if (closesParagraph(name) && !open_.empty() && open_.back().name == QLatin1String("p")) {
            closeThrough(QStringLiteral("p"), std::nullopt);
        }
    }

    // Each removal from the stack goes through here, keeping openByName_ in step with open_ and
    // ending a drop once its root is gone.
    void popTop() {
        const OpenElement top = open_.back();
        open_.pop_back();
        --openByName_[top.name];
        if (dropRoot_ >= 0 && qsizetype(open_.size()) == dropRoot_) dropRoot_ = -1;
    }

    // Closes only the tables that the scanner added, innermost first; elements that the input left
    // open get no end tag.
    void closeEverything() {
        while (!open_.empty()) {
            const OpenElement top = open_.back();
            popTop();
            if (top.action == PrepassAction::Box) {
                put(kBoxClosing);
                --boxDepth_;
            }
        }
    }

    QStringView html_;
    std::vector<PrepassRule> rules_;
    qsizetype at_ = 0;
    QString out_;
    std::vector<OpenElement> open_;
    // How many elements of each name are on open_; changed only together with it.
    QHash<QString, int> openByName_;
    qsizetype dropRoot_ = -1;  // the depth at which the element being left out was opened
    // Boxes currently open around the scan position. At three, a further bordered element is kept
    // as written, with its classes.
    int boxDepth_ = 0;
};

bool hasBodyElement(QStringView html) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = html.indexOf(u"<body", from, Qt::CaseInsensitive);
        if (at < 0) return false;
        const qsizetype after = at + 5;
        // The name has to end after "<body", so a longer name such as "<bodyguard" does not count
        // and the search goes on behind it.
        if (after >= html.size() || isPrepassSpace(html[after]) || html[after] == u'>' ||
            html[after] == u'/') {
            return true;
        }
        from = after;
    }
}

}  // namespace

QString prepareServerHtml(QStringView html, const HtmlStyleMap& styles) {
    QString prepared = PrepassScanner(html, styles).run();
    // Looks at the prepared text, not the input: a body element that was hidden or flattened is
    // gone by now, and its replacement is added below.
    if (hasBodyElement(prepared)) return prepared;
    return QStringLiteral("<body>") + prepared + QStringLiteral("</body>");
}

}  // namespace kestro::engagement

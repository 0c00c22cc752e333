/*
 * Turns HTML source into its plain text in one pass, without building a tree. HtmlTextScanner
 * moves the position at_ through the input and appends to out_: run() sends "<" to markup(), "&"
 * to reference() and the rest to text(). Tags, comments and declarations leave nothing behind, not
 * even a space, while the contents of raw-text elements such as script and style are kept as text.
 * Input that ends inside a construct is not an error; the scan just stops at its end.
 */
#include "app/service/html_text.h"

#include "app/service/html_named_references.h"

#include <array>

namespace kestro::service {

namespace {

constexpr char32_t kHtmlReplacementCharacter = 0xFFFD;
constexpr char32_t kHtmlLastCodePoint = 0x10FFFF;
constexpr qsizetype kHtmlNotFound = -1;

// Numeric references to 0x80..0x9F mean the Windows-1252 characters there (0 where none).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// How an element's contents are read: RawText up to its end tag with "&" left as it is,
// EscapableRawText likewise but with references resolved, PlainText to the end of the input. None
// means ordinary markup.
enum class HtmlTextElement { None, RawText, EscapableRawText, PlainText };

bool isHtmlAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool isHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

int htmlHexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

HtmlTextElement htmlTextElementOf(QStringView name) {
    const auto is = [name](QStringView other) {
        return name.compare(other, Qt::CaseInsensitive) == 0;
    };
    if (is(u"script") || is(u"style") || is(u"xmp") || is(u"iframe") || is(u"noembed") ||
        is(u"noframes")) {
        return HtmlTextElement::RawText;
    }
    if (is(u"title") || is(u"textarea")) return HtmlTextElement::EscapableRawText;
    if (is(u"plaintext")) return HtmlTextElement::PlainText;
    return HtmlTextElement::None;
}

void appendReferencedCodePoint(QString& out, char32_t code) {
    // Example: "&#128;" is 0x80, entry 0, and gives the euro sign U+20AC. A code with a 0 entry,
    // such as 0x81, passes through as the control character itself.
    if (code >= 0x80 && code <= 0x9F && kWindows1252High[code - 0x80] != 0) {
        out += QChar(kWindows1252High[code - 0x80]);
        return;
    }
    // Zero, surrogates and values past the last code point are not characters a reference may
    // produce, so U+FFFD takes their place.
    if (code == 0 || code > kHtmlLastCodePoint || (code >= 0xD800 && code <= 0xDFFF)) {
        code = kHtmlReplacementCharacter;
    }
    const char32_t units[] = {code};
    out += QString::fromUcs4(units, 1);
}

// Good for one run: run() moves the result out and leaves at_ at the end. Each handler it calls
// must move at_ forward, or the loop would not end.
class HtmlTextScanner {
public:
    explicit HtmlTextScanner(QStringView html) : html_(html) { out_.reserve(html.size()); }

    QString run() {
        while (at_ < html_.size()) {
            const QChar c = html_[at_];
            if (c == u'<') {
                markup();
            } else if (c == u'&') {
                reference();
            } else {
                text(c);
                ++at_;
            }
        }
        return std::move(out_);
    }

private:
    [[nodiscard]] bool startsWithAt(qsizetype at, QStringView what,
                                    Qt::CaseSensitivity cs = Qt::CaseSensitive) const {
        return html_.sliced(at).startsWith(what, cs);
    }

    // Appends one character but does not advance. It looks at the character after at_, so `c` must
    // be the one at at_. NUL characters are dropped.
    void text(QChar c) {
        if (c == u'\r') {
            // "\r\n" and a lone "\r" are both one line end
            if (at_ + 1 < html_.size() && html_[at_ + 1] == u'\n') return;
            out_ += u'\n';
        } else if (c != u'\0') {
            out_ += c;
        }
    }

    // Copies up to `to` without looking for markup, so "<" is plain text here. Passing `to` on to
    // reference() keeps a reference from reading into the end tag that follows.
    void textRange(qsizetype from, qsizetype to, bool references) {
        at_ = from;
        while (at_ < to) {
            if (references && html_[at_] == u'&') {
                reference(to);
            } else {
                text(html_[at_]);
                ++at_;
            }
        }
    }

    // After "<": a tag, a comment or the like gives nothing; a lone "<" is text.
    void markup() {
        const qsizetype open = at_;
        const qsizetype next = open + 1;
        if (next >= html_.size()) {
            out_ += u'<';
            at_ = next;
            return;
        }
        const QChar c = html_[next];
        if (c == u'!') {
            if (startsWithAt(next, u"!--")) {
                comment(next + 3);
            } else {
                // Without a ">" the rest of the input is dropped.
                skipPast(next, u'>');  // a doctype or another declaration
            }
            return;
        }
        if (c == u'?') {
            skipPast(next, u'>');
            return;
        }
        if (c == u'/') {
            const qsizetype after = next + 1;
            if (after >= html_.size()) {
                out_ += QStringLiteral("</");
                at_ = after;
            } else if (isHtmlAsciiLetter(html_[after])) {
                at_ = tagEnd(after);
            } else {
                skipPast(after, u'>');  // "</>" and malformed end tags are dropped
            }
            return;
        }
        // Only a letter opens a tag, so "1 < 2" keeps its "<". The character after it goes back to
        // run(), which still resolves a reference or opens a tag there.
        if (!isHtmlAsciiLetter(c)) {
            out_ += u'<';
            at_ = next;
            return;
        }
        qsizetype nameEnd = next;
        while (nameEnd < html_.size() && !isHtmlSpace(html_[nameEnd]) && html_[nameEnd] != u'/' &&
               html_[nameEnd] != u'>') {
            ++nameEnd;
        }
        const QStringView name = html_.sliced(next, nameEnd - next);
        // at_ must be past the tag before elementText() runs, since it takes at_ as the start of
        // the contents. A "/" before the ">" changes nothing: "<script/>" still opens raw text.
        at_ = tagEnd(nameEnd);
        elementText(name);
    }

    // The contents of raw-text elements, up to their end tag.
    void elementText(QStringView name) {
        const HtmlTextElement kind = htmlTextElementOf(name);
        if (kind == HtmlTextElement::None) return;
        if (kind == HtmlTextElement::PlainText) {
            textRange(at_, html_.size(), false);
            return;
        }
        // Example: "<title>a&amp;b</title>c" gives "a&bc". The end tag is not consumed here; run()
        // meets it next and markup() drops it.
        const qsizetype end = rawTextEnd(name);
        textRange(at_, end, kind == HtmlTextElement::EscapableRawText);
        at_ = end;
    }

    // Where "</name" followed by a space, "/" or ">" starts, or the end of the input.
    [[nodiscard]] qsizetype rawTextEnd(QStringView name) const {
        qsizetype from = at_;
        while (true) {
            const qsizetype close = html_.indexOf(u"</", from);
            if (close == kHtmlNotFound) return html_.size();
            const qsizetype after = close + 2 + name.size();
            // The character after the name is checked so that "</titles>" does not close a title.
            // An end tag cut off right after its name does not count either, and stays as text.
            if (startsWithAt(close + 2, name, Qt::CaseInsensitive) && after < html_.size() &&
                (isHtmlSpace(html_[after]) || html_[after] == u'/' || html_[after] == u'>')) {
                return close;
            }
            from = close + 2;
        }
    }

    // From inside a tag (after its name) to just past its ">", minding quoted attribute
    // values; a tag the input ends in is dropped.
    [[nodiscard]] qsizetype tagEnd(qsizetype from) const {
        // End tags arrive here at the start of their name, start tags just after it; the first
        // loop then has nothing to skip.
        qsizetype i = from;
        const qsizetype size = html_.size();
        // the rest of the name
        while (i < size && !isHtmlSpace(html_[i]) && html_[i] != u'/' && html_[i] != u'>') ++i;
        while (i < size) {
            const QChar c = html_[i];
            if (isHtmlSpace(c) || c == u'/') {
                ++i;
                continue;
            }
            if (c == u'>') return i + 1;
            // Example: in `<a =">x` the name is `="`, so no quoted value opens and the tag ends at
            // that ">".
            ++i;  // an attribute name's first character may be anything, "=" included
            while (i < size && !isHtmlSpace(html_[i]) && html_[i] != u'/' && html_[i] != u'>' &&
                   html_[i] != u'=') {
                ++i;
            }
            while (i < size && isHtmlSpace(html_[i])) ++i;
            // An attribute without a value, as in "<input disabled>"; the outer loop goes on from
            // the character that ended it.
            if (i >= size || html_[i] != u'=') continue;
            ++i;
            while (i < size && isHtmlSpace(html_[i])) ++i;
            if (i >= size) break;
            if (html_[i] == u'"' || html_[i] == u'\'') {
                // Jumping to the matching quote is what keeps the ">" in `<a title="x>y">` from
                // ending the tag. If the quote never closes, the rest of the input belongs to the
                // tag and is dropped.
                const qsizetype close = html_.indexOf(html_[i], i + 1);
                if (close == kHtmlNotFound) return size;
                i = close + 1;
            } else {
                while (i < size && !isHtmlSpace(html_[i]) && html_[i] != u'>') ++i;
            }
        }
        return size;
    }

    // "<!--" seen: up to "-->" or "--!>", or the end of the input; "<!-->" and "<!--->" are
    // empty comments.
    void comment(qsizetype from) {
        if (startsWithAt(from, u">")) {
            at_ = from + 1;
            return;
        }
        if (startsWithAt(from, u"->")) {
            at_ = from + 2;
            return;
        }
        qsizetype search = from;
        while (true) {
            const qsizetype dashes = html_.indexOf(u"--", search);
            if (dashes == kHtmlNotFound) {
                at_ = html_.size();
                return;
            }
            if (startsWithAt(dashes + 2, u">")) {
                at_ = dashes + 3;
                return;
            }
            if (startsWithAt(dashes + 2, u"!>")) {
                at_ = dashes + 4;
                return;
            }
            // Advances by one, not two, so that overlapping dashes are seen: in "--->" the first
            // "--" is followed by "-", the second by ">", which ends the comment.
            search = dashes + 1;
        }
    }

    void skipPast(qsizetype from, QChar end) {
        const qsizetype found = html_.indexOf(end, from);
        at_ = found == kHtmlNotFound ? html_.size() : found + 1;
    }

    // At "&": a character reference is resolved, anything else is text.
    void reference(qsizetype limit = -1) {
        const qsizetype end = limit < 0 ? html_.size() : limit;
        const qsizetype next = at_ + 1;
        if (next < end && html_[next] == u'#') {
            numericReference(next + 1, end);
            return;
        }
        // The value is appended directly and not scanned again, so "&amp;lt;" gives "&lt;" and not
        // "<".
        if (const auto named = matchHtmlNamedReference(html_.sliced(next, end - next))) {
            out_.append(reinterpret_cast<const QChar*>(named->value.data()),
                        static_cast<qsizetype>(named->value.size()));
            at_ = next + named->length;
            return;
        }
        // Only the "&" is used up; what follows is read as usual.
        out_ += u'&';
        at_ = next;
    }

    // After "&#": decimal, or hexadecimal after "x"; no digits leave the text as it is.
    void numericReference(qsizetype from, qsizetype end) {
        // at_ still points at the "&" here, which the no-digits case below relies on.
        qsizetype i = from;
        const bool hex = i < end && (html_[i] == u'x' || html_[i] == u'X');
        if (hex) ++i;
        const int base = hex ? 16 : 10;
        const qsizetype digitsStart = i;
        char32_t code = 0;
        while (i < end) {
            const int digit = htmlHexDigit(html_[i]);
            if (digit < 0 || digit >= base) break;
            // past the last code point the value no longer matters: it is replaced
            if (code <= kHtmlLastCodePoint) code = code * base + static_cast<char32_t>(digit);
            ++i;
        }
        if (i == digitsStart) {
            // References must be off: with them on, the same "&" would lead back here without end.
            textRange(at_, i, false);  // "&#" or "&#x" as written
            return;
        }
        // The ";" is optional: "&#65;" and "&#65" both give "A", and "&#65B" gives "AB".
        if (i < end && html_[i] == u';') ++i;
        appendReferencedCodePoint(out_, code);
        at_ = i;
    }

    // Only a view, so the caller's text must outlive the scanner; out_ has its own copy of the
    // characters.
    QStringView html_;
    qsizetype at_ = 0;
    QString out_;
};

}  // namespace

QString htmlTextContent(QStringView html) { return HtmlTextScanner(html).run(); }

}  // namespace kestro::service

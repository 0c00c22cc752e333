/*
 * Finds the text keys that C++ sources pass to a given set of lookup functions, by character
 * scanning and regular expressions. Adding a source blanks its comments and raw strings and keeps
 * a mask of quoted characters of the same length, so one index serves the text, the mask and the
 * line count. The scan gathers string constants from all sources, then finds calls, cuts out the
 * first argument and sorts it into known keys or run-time expressions. Sources must be added
 * before the scan, because a constant may be defined in a later file than its use.
 */
#include "tests/app/core/config/text_key_scanner.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>

namespace kestro::testing {

namespace {

// A half-open range of indexes into the blanked code; equal ends mean an empty argument or list
// element.
struct ScanSpan {
    qsizetype start = 0;
    qsizetype end = 0;  // one past the last character
};

bool isScanIdentifierChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The identifier-like token that ends just before `end` (such as "u8R" before a quote).
QString tokenBefore(const QString& text, qsizetype end) {
    // Walking back to the start of the whole token matters: in `FOOR"(` the token is `FOOR`, which
    // is no raw string prefix, although it ends in R.
    qsizetype start = end;
    while (start > 0 && isScanIdentifierChar(text[start - 1])) --start;
    return text.mid(start, end - start);
}

// Replaces characters in place and never removes them, so positions in the result still fit the
// original text. The range may run past the end of the code.
void blankScanRange(QString& code, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to && i < code.size(); ++i) {
        if (code[i] != QLatin1Char('\n')) code[i] = QLatin1Char(' ');
    }
}

// Comments and raw strings become spaces (line breaks stay, so lines keep their numbers);
// ordinary literals stay and are marked as quoted.
std::pair<QString, std::vector<bool>> blankCommentsOf(const QString& text) {
    enum class State { Code, LineComment, BlockComment, String, Character };
    // Decisions are taken from `text` while `code` is being blanked, so characters already
    // replaced cannot change how later ones are read.
    QString code = text;
    std::vector<bool> quoted(static_cast<size_t>(text.size()), false);
    State state = State::Code;
    // Gives a null character past the end, so the two-character checks below need no bounds test
    // on the last character.
    const auto at = [&](qsizetype i) { return i < text.size() ? text[i] : QChar(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (state) {
            case State::Code:
                if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('/')) {
                    state = State::LineComment;
                    blankScanRange(code, i, i + 1);
                } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                    state = State::BlockComment;
                    blankScanRange(code, i, i + 2);
                    ++i;
                } else if (c == QLatin1Char('"')) {
                    static const QStringList rawPrefixes = {"R", "u8R", "uR", "UR", "LR"};
                    if (rawPrefixes.contains(tokenBefore(text, i))) {
                        const qsizetype open = text.indexOf(QLatin1Char('('), i);
                        if (open < 0) return {code, quoted};
                        // The characters between the quote and the bracket are the delimiter: for
                        // `R"re(a)re"` the closing text is `)re"`, so a plain `)"` inside the
                        // string does not end it.
                        const QString closing =
                            QLatin1Char(')') + text.mid(i + 1, open - i - 1) + QLatin1Char('"');
                        qsizetype end = text.indexOf(closing, open);
                        // A raw string without its closing text runs to the end of the source.
                        end = end < 0 ? text.size() : end + closing.size();
                        blankScanRange(code, i, end);
                        std::fill(quoted.begin() + i, quoted.begin() + end, true);
                        // The loop's own increment then continues with the first character after
                        // the raw string.
                        i = end - 1;
                    } else {
                        state = State::String;
                        quoted[i] = true;
                    }
                } else if (c == QLatin1Char('\'')) {
                    // A quote inside a number is a digit separator (1'000).
                    const QString token = tokenBefore(text, i);
                    // For `1'000` the token before the quote is `1`, so no literal starts. For
                    // `u'k'` it is `u`, and for a bare quote it is empty; both start a character
                    // literal.
                    if (token.isEmpty() || !token[0].isDigit()) {
                        state = State::Character;
                        quoted[i] = true;
                    }
                }
                break;
            case State::LineComment:
                if (c == QLatin1Char('\n')) {
                    state = State::Code;
                } else {
                    code[i] = QLatin1Char(' ');
                }
                break;
            case State::BlockComment:
                if (c == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
                    blankScanRange(code, i, i + 2);
                    ++i;
                    state = State::Code;
                } else {
                    blankScanRange(code, i, i + 1);
                }
                break;
            case State::String:
            case State::Character: {
                quoted[i] = true;
                const QChar end = state == State::String ? QLatin1Char('"') : QLatin1Char('\'');
                // The character after a backslash is taken together with it, so an escaped quote
                // does not end the literal. Otherwise the closing quote or a line break ends it,
                // which keeps an unclosed literal from swallowing the rest of the source.
                if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                    quoted[++i] = true;
                } else if (c == end || c == QLatin1Char('\n')) {
                    state = State::Code;
                }
                break;
            }
        }
    }
    return {code, quoted};
}

bool isOpener(QChar c) {
    return c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{');
}

bool isCloser(QChar c) {
    return c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}');
}

// The index of the bracket that closes the one at `open`, or none.
std::optional<qsizetype> closingOf(const QString& code, const std::vector<bool>& quoted,
                                   qsizetype open) {
    // One depth counts all three kinds of bracket, and those in literals are passed over. `open`
    // must be an unquoted opener: it raises the depth to 1, and `(a[0], {b})` then runs 2, 1, 2,
    // 1, 0.
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (quoted[i]) continue;
        if (isOpener(code[i])) {
            ++depth;
        } else if (isCloser(code[i]) && --depth == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// [from, to) split at the commas outside brackets and literals.
std::vector<ScanSpan> splitTopLevel(const QString& code, const std::vector<bool>& quoted,
                                    qsizetype from, qsizetype to) {
    // At least one part is returned, even for an empty range, and scan() relies on that when it
    // takes the front. `"a,b", f(x, y)` gives two parts, since the other commas are quoted or one
    // level deep.
    std::vector<ScanSpan> parts;
    int depth = 0;
    qsizetype start = from;
    for (qsizetype i = from; i < to; ++i) {
        if (quoted[i]) continue;
        if (isOpener(code[i])) {
            ++depth;
        } else if (isCloser(code[i])) {
            --depth;
        } else if (code[i] == QLatin1Char(',') && depth == 0) {
            parts.push_back({start, i});
            start = i + 1;
        }
    }
    parts.push_back({start, to});
    return parts;
}

ScanSpan trimmedSpan(const QString& code, ScanSpan span) {
    while (span.start < span.end && code[span.start].isSpace()) ++span.start;
    while (span.end > span.start && code[span.end - 1].isSpace()) --span.end;
    return span;
}

// The text of a single literal key form: "k", QStringLiteral("k"), QLatin1String("k"), u"k"_s.
std::optional<QString> literalKeyOf(const QString& expression) {
    // Both forms are anchored at each end, so `"error_" + code` does not pass for the key
    // `error_`. The captured text stays as written in the source, escapes included. The expression
    // has to come in trimmed.
    static const QRegularExpression forms[] = {
        QRegularExpression(QStringLiteral(R"re(^u?"((?:[^"\\]|\\.)*)"(?:_s|_L1)?$)re")),
        QRegularExpression(QStringLiteral(
            R"re(^(?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromLatin1|)re"
            R"re(QString::fromUtf8|QString)\s*\(\s*u?"((?:[^"\\]|\\.)*)"\s*\)$)re")),
    };
    for (const auto& form : forms) {
        const auto match = form.match(expression);
        if (match.hasMatch()) return match.captured(1);
    }
    return std::nullopt;
}

// A parameter declaration, as in the lookup functions' own declarations and definitions.
bool isParameterDeclaration(const QString& expression) {
    // Asks for a type followed by a name, with an optional default: `const QString& key` and
    // `QString key = {}` match. A lone name such as `key` and a quoted literal do not.
    static const QRegularExpression declaration(QStringLiteral(
        R"re(^(?:const\s+)?[A-Za-z_][\w:]*(?:<.*>)?\s*(?:[&*]+\s*|\s+)(?:const\s+)?[A-Za-z_]\w*)re"
        R"re((?:\s*=.*)?$)re"));
    return declaration.match(expression).hasMatch();
}

// Lines count from 1. The result holds for the original file because blanking keeps the line
// breaks.
int lineAt(const QString& code, qsizetype position) {
    return static_cast<int>(QStringView(code).left(position).count(QLatin1Char('\n'))) + 1;
}

using ConstantTable = QHash<QString, QList<std::pair<QString, QString>>>;  // name -> (file, text)

// Records `constexpr char kTitle[] = "title";` as well as `const QString
// kTitle{QStringLiteral("title")};`. The semicolon must follow the literal, so a constant built
// from `"a" + other` is not recorded. Repeated names are appended, and resolveConstant decides
// between them.
void collectConstants(const QString& file, const QString& code, const std::vector<bool>& quoted,
                      ConstantTable& constants) {
    static const QRegularExpression definition(QStringLiteral(
        R"re(\b(?:const|constexpr)\b[^;={}()]*?\b([A-Za-z_]\w*)\s*(?:\[\s*\])?\s*(?:=\s*\{?|\{)\s*)re"
        R"re((?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromLatin1|)re"
        R"re(QString::fromUtf8|QString)\s*\(\s*)?u?"((?:[^"\\\n]|\\.)*)"\s*\)?\s*\}?\s*;)re"));
    auto matches = definition.globalMatch(code);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (quoted[match.capturedStart(1)]) continue;
        constants[match.captured(1)].append({file, match.captured(2)});
    }
}

std::optional<QString> resolveConstant(const ConstantTable& constants, const QString& file,
                                       const QString& name) {
    const auto found = constants.constFind(name);
    if (found == constants.cend()) return std::nullopt;
    // Gives a value only if the definitions looked at agree. Two files with `kTitle = "title"`
    // resolve, while `"title"` against `"name"` gives none and the use is reported as run-time.
    // Without `inFile` all files are looked at.
    const auto single = [](const QList<std::pair<QString, QString>>& definitions,
                           const std::optional<QString>& inFile) -> std::optional<QString> {
        std::optional<QString> value;
        for (const auto& [where, text] : definitions) {
            if (inFile && where != *inFile) continue;
            if (value && *value != text) return std::nullopt;
            value = text;
        }
        return value;
    };
    // A definition in the file itself wins, even where other files define the same name
    // differently.
    if (auto local = single(*found, file)) return local;
    // Only named constants (kName) are shared through headers; a local `const QString key = ...`
    // of one file says nothing about a `key` parameter of another.
    const bool sharedConstant =
        name.size() > 1 && name.front() == u'k' && name.at(1).isUpper();
    if (!sharedConstant) return std::nullopt;
    return single(*found, std::nullopt);
}

}  // namespace

TextKeyScanner::TextKeyScanner(QStringList lookupFunctions)
    : functions_(std::move(lookupFunctions)) {}

// Blanks the text once here, so scan() can stay const and work on prepared sources. A file added
// twice has its keys reported twice.
void TextKeyScanner::addSource(const QString& file, const QString& text) {
    auto [code, quoted] = blankCommentsOf(text);
    sources_.push_back({file, std::move(code), std::move(quoted)});
}

QStringList TextKeyScanner::addTree(const QDir& root, const QStringList& folders) {
    QStringList unreadable;
    QStringList files;
    for (const QString& folder : folders) {
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
    }
    // QDirIterator promises no order, so sorting makes the order of the results the same on each
    // run.
    files.sort();
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            unreadable << path;
            continue;
        }
        // The relative path names both the uses and the constants of the file; resolveConstant
        // compares these names to find local definitions.
        addSource(root.relativeFilePath(path), QString::fromUtf8(file.readAll()));
    }
    return unreadable;
}

TextKeyScan TextKeyScanner::scan() const {
    ConstantTable constants;
    for (const Source& source : sources_) {
        collectConstants(source.file, source.code, source.quoted, constants);
    }

    QStringList names;
    for (const QString& function : functions_) names << QRegularExpression::escape(function);
    // For the names `translate` and `translateOrEmpty` this is
    // `\b(translate|translateOrEmpty)\s*\(`. The word boundary leaves out `retranslate(`, and the
    // bracket forces the longer name where it is the one called.
    const QRegularExpression call(QStringLiteral("\\b(%1)\\s*\\(").arg(names.join(u'|')));

    TextKeyScan result;
    for (const Source& source : sources_) {
        const QString& code = source.code;
        // The lambda receives itself as `self` because it cannot name itself, and needs it for the
        // elements of a braced list.
        const auto classify = [&](const QString& function, ScanSpan span,
                                  const auto& self) -> void {
            span = trimmedSpan(code, span);
            // An empty list and the part after a trailing comma end here without a report.
            if (span.start >= span.end) return;
            const QString expression = code.mid(span.start, span.end - span.start).simplified();
            // Taken from the element's own start, so keys in a list spread over several lines get
            // their own line numbers.
            const int line = lineAt(code, span.start);
            static const QRegularExpression list(
                QStringLiteral(R"re(^(?:QStringList\s*)?\{.*\}$)re"));
            if (list.match(expression).hasMatch()) {
                const qsizetype open = code.indexOf(QLatin1Char('{'), span.start);
                // The span is trimmed, so its last character is the closing brace and `span.end -
                // 1` leaves it out. Elements are classified separately: `{"a", "b_" + x}` gives
                // one key and one run-time entry.
                for (const ScanSpan& element :
                     splitTopLevel(code, source.quoted, open + 1, span.end - 1)) {
                    self(function, element, self);
                }
                return;
            }
            if (auto key = literalKeyOf(expression)) {
                result.keys.push_back({source.file, line, *key});
                return;
            }
            static const QRegularExpression name(
                QStringLiteral(R"re(^(?:this->)?(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)$)re"));
            // Qualifiers are dropped before the lookup, so `keys::kTitle` is looked up as
            // `kTitle`. A name that does not resolve falls through to the run-time list.
            if (const auto match = name.match(expression); match.hasMatch()) {
                if (auto key = resolveConstant(constants, source.file, match.captured(1))) {
                    result.keys.push_back({source.file, line, *key});
                    return;
                }
            }
            result.runtime.push_back({source.file, line, function, expression});
        };

        // A match ends at the opening bracket, so a lookup nested in another lookup's arguments is
        // found as a match of its own.
        auto matches = call.globalMatch(code);
        while (matches.hasNext()) {
            const auto match = matches.next();
            if (source.quoted[match.capturedStart()]) continue;
            const qsizetype open = match.capturedEnd() - 1;
            const auto close = closingOf(code, source.quoted, open);
            if (!close) {
                // Reported rather than skipped, so that no key goes unseen.
                result.runtime.push_back({source.file, lineAt(code, open), match.captured(1),
                                          QStringLiteral("(no closing bracket)")});
                continue;
            }
            const ScanSpan first =
                trimmedSpan(code, splitTopLevel(code, source.quoted, open + 1, *close).front());
            if (first.start >= first.end) continue;
            const QString expression = code.mid(first.start, first.end - first.start).simplified();
            // Tested once for the whole argument, before classify, so list elements do not go
            // through this check.
            if (isParameterDeclaration(expression)) continue;
            classify(match.captured(1), first, classify);
        }
    }
    return result;
}

}  // namespace kestro::testing

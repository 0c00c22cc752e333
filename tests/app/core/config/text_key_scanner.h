#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestro::testing {

// A text key the code names: a literal, or a constant that holds one.
struct TextKeyUse {
    QString file;  // relative to the scanned root
    int line = 0;
    QString key;
};

// A lookup whose key is made at run time, with the expression as written (spaces collapsed),
// such as `QStringLiteral("error_") + code`.
struct RuntimeKeyUse {
    QString file;
    int line = 0;
    QString function;
    QString expression;
};

struct TextKeyScan {
    std::vector<TextKeyUse> keys;
    std::vector<RuntimeKeyUse> runtime;
};

// Reads C++ sources for the text keys they look up: the first argument of every call of a
// lookup function, which is a key, a braced list of keys, or an expression that makes one.
// Comments, string contents and the functions' own declarations are skipped. A name resolves
// to the literal of a `const`/`constexpr` definition in the same file, else to the one
// definition of that name in all sources.
class TextKeyScanner {
public:
    explicit TextKeyScanner(QStringList lookupFunctions);

    void addSource(const QString& file, const QString& text);
    // Every .cpp and .h file below the folders of `root`; the files that could not be read
    // are returned.
    QStringList addTree(const QDir& root, const QStringList& folders);

    [[nodiscard]] TextKeyScan scan() const;

private:
    struct Source {
        QString file;
        QString code;              // comments and raw strings blanked, lines kept
        std::vector<bool> quoted;  // per character: inside a string or character literal
    };

    QStringList functions_;
    std::vector<Source> sources_;
};

}  // namespace kestro::testing

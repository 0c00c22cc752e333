// Reads the plain text of the desktop clipboard and writes it to standard output as UTF-8.
// The application library starts it for every read and gives up on it past its time
// limit, so a clipboard owner that stops answering never holds the program itself.
//
// Exit codes: 0 the text follows; 3 the clipboard holds no text; 4 the text is over the
// size limit. Anything else (no display, a crash) is a failure for the caller.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

namespace {

constexpr int kNoText = 3;
constexpr int kTooLarge = 4;
constexpr qsizetype kMaxBytes = 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return kNoText;
    const QByteArray text = data->text().toUtf8();
    if (text.size() > kMaxBytes) return kTooLarge;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) return 1;
    if (out.write(text) != text.size() || !out.flush()) return 1;
    return 0;
}

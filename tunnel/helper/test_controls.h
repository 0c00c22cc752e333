#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;

namespace kestro::tunnel {

// What the test build of the daemon adds for the tests: controls per operation ("exit",
// "silent", "delay_ms", "refuse", "fail", "version", "build") and a record of the
// operations received. The controls come from the configuration read at start, and later
// only from whole lines on standard input, each answered by one line on standard output
// once it applies.
class TestControls {
public:
    // `configuration`: the daemon's configuration file as read at start.
    explicit TestControls(const QByteArray& configuration);
    ~TestControls();
    TestControls(const TestControls&) = delete;
    TestControls& operator=(const TestControls&) = delete;

    [[nodiscard]] QJsonObject of(const QString& operation) const;
    // Appends one line to the record file, when the configuration names one.
    void record(const QString& operation, const QStringList& arguments) const;
    // Starts taking new controls from standard input.
    void followInput();

private:
    void readInput();

    QJsonObject controls_;
    QString recordPath_;
    QByteArray pending_;
    std::unique_ptr<QSocketNotifier> input_;
};

}  // namespace kestro::tunnel

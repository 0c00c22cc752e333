#include "app/core/base/log_file_output.h"

#include "tests/support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;

// Each flush hands the sink to the writer thread; the sink must survive every one of them.
TEST(LogFileOutput, KeepsWritingAcrossSuccessiveFlushes) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    LogFileOutput output(directory.path());
    ASSERT_TRUE(output.open());
    for (const char* record : {"first\n", "second\n", "third\n"}) {
        output.write(record);
        ASSERT_TRUE(runTask(output.flushOnce())) << "flush of " << record << " hung";
    }
    QFile file(output.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "first\nsecond\nthird\n");
}

}  // namespace
}  // namespace kestro::core

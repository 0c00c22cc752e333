// The server's channel and source reset request, against install times of any form.
#include "app/core/config/channel_source_request.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));
    // The first line is the stored install time, the rest the configuration value.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString installed = cut < 0 ? QString() : text.left(cut);
    const QString value = cut < 0 ? text : text.mid(cut + 1);
    const auto reset = core::readChannelSourceReset(value);
    if (reset) FUZZ_CHECK(reset->days >= 0);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const auto step =
        core::decideChannelSourceReset(value, installed, now, QStringLiteral("kestro"));
    if (step.kind != core::ChannelSourceStep::Nothing) FUZZ_CHECK(reset.has_value());
    if (step.kind == core::ChannelSourceStep::AskFirst) FUZZ_CHECK(!step.source.isEmpty());
    return 0;
}

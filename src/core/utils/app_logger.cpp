#include "core/utils/app_logger.h"

#include "core/errors/app_exception.h"

#include <QLoggingCategory>

#include <cstdio>
#include <memory>
#include <mutex>

namespace qn {

namespace {

Q_LOGGING_CATEGORY(lcDeveloper, "quorvelin.dev", QtWarningMsg)

// Lines come from every thread (the database worker logs too). One lock covers the sinks and
// each delivery: lines reach a sink one at a time, and once a setter returns the sink it replaced
// is neither running nor called again, so a sink may capture what its installer owns. The lock is
// recursive because a sink may log through the logger; a sink must never wait for another thread.
struct Sinks {
    std::recursive_mutex mutex;
    AppLogger::DiagnosticSink diagnostic;
    AppLogger::CrashSink crash;
    AppLogger::OutputSink output;
};

Sinks& sinks() {
    static Sinks s;
    return s;
}

// Logging is called from catch blocks and clean-up paths, so a failing sink must never turn a
// log line into a new exception: whatever a sink throws stops at the logger.
template <typename Sink, typename Value>
void deliver(const Sink& sink, const Value& value) noexcept {
    if (!sink) {
        return;
    }
    try {
        sink(value);
    } catch (...) {
        // The logger cannot log through itself here: the failure goes straight to the error stream.
        std::fputs("[AppLogger] a log sink failed\n", stderr);
    }
}

// Called with the lock held.
void writeOut(const QString& line) {
    if (sinks().output) {
        deliver(sinks().output, line);
        return;
    }
    // One write per line, so lines of two threads never interleave.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void AppLogger::log(const QString& message, const QString& tag) {
    const std::lock_guard lock(sinks().mutex);
    writeOut(QStringLiteral("[") + tag + QStringLiteral("] ") + message);
    qCDebug(lcDeveloper).noquote() << tag << message;
    deliver(sinks().diagnostic, LogRecord{false, message, tag, std::nullopt, std::nullopt});
}

void AppLogger::error(const QString& message, const QString& tag, const ErrorArgs& args) {
    QString line = QStringLiteral("[") + tag + QStringLiteral("] ERROR: ") + message;
    if (args.error) {
        line += QStringLiteral(" \u2014 ") + *args.error;
    }
    const std::lock_guard lock(sinks().mutex);
    writeOut(line);
    if (args.stackTrace) {
        writeOut(*args.stackTrace);
    }
    qCDebug(lcDeveloper).noquote() << tag << message << args.error.value_or(QString())
                                   << args.stackTrace.value_or(QString());
    deliver(sinks().diagnostic, LogRecord{true, message, tag, args.error, args.stackTrace});
    deliver(sinks().crash, CrashReport{message, args.error, args.feature.value_or(tag), args.stackTrace});
}

void AppLogger::error(const QString& message, const QString& tag, const std::exception_ptr& error,
                      std::optional<QString> feature) {
    AppLogger::error(message, tag,
                     ErrorArgs{error ? std::optional<QString>(describeError(error)) : std::nullopt, std::nullopt,
                               std::move(feature)});
}

void AppLogger::error(const QString& message, const QString& tag, const std::exception& error,
                      std::optional<QString> feature) {
    AppLogger::error(message, tag, ErrorArgs{describeError(error), std::nullopt, std::move(feature)});
}

namespace {

// The replaced sink is destroyed after the lock is released: its captures may log on the way out.
template <typename Sink>
void replaceSink(Sink Sinks::*slot, Sink sink) {
    {
        const std::lock_guard lock(sinks().mutex);
        std::swap(sinks().*slot, sink);
    }
}

} // namespace

void AppLogger::setDiagnosticSink(DiagnosticSink sink) { replaceSink(&Sinks::diagnostic, std::move(sink)); }
void AppLogger::setCrashSink(CrashSink sink) { replaceSink(&Sinks::crash, std::move(sink)); }
void AppLogger::setOutputSink(OutputSink sink) { replaceSink(&Sinks::output, std::move(sink)); }

} // namespace qn

#include "core/utils/app_logger.h"

#include "core/errors/app_exception.h"

#include <QLoggingCategory>

#include <cstdio>

namespace qn {

namespace {

Q_LOGGING_CATEGORY(lcDeveloper, "quorvelin.dev", QtWarningMsg)

struct Sinks {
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

void writeOut(const QString& line) {
    if (sinks().output) {
        deliver(sinks().output, line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void AppLogger::log(const QString& message, const QString& tag) {
    writeOut(QStringLiteral("[") + tag + QStringLiteral("] ") + message);
    qCDebug(lcDeveloper).noquote() << tag << message;
    deliver(sinks().diagnostic, LogRecord{false, message, tag, std::nullopt, std::nullopt});
}

void AppLogger::error(const QString& message, const QString& tag, const ErrorArgs& args) {
    QString line = QStringLiteral("[") + tag + QStringLiteral("] ERROR: ") + message;
    if (args.error) {
        line += QStringLiteral(" \u2014 ") + *args.error;
    }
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

void AppLogger::setDiagnosticSink(DiagnosticSink sink) { sinks().diagnostic = std::move(sink); }
void AppLogger::setCrashSink(CrashSink sink) { sinks().crash = std::move(sink); }
void AppLogger::setOutputSink(OutputSink sink) { sinks().output = std::move(sink); }

} // namespace qn

#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace qn {

// What the logger hands to the local diagnostic log.
struct LogRecord {
    bool isError = false;
    QString message;
    QString tag;
    std::optional<QString> error;       // text form of the error, when one was given
    std::optional<QString> stackTrace;
};

// What the logger hands to crash reporting.
struct CrashReport {
    QString message;
    std::optional<QString> error;
    QString feature;
    std::optional<QString> stackTrace;
};

// The one logger of the library. Every line goes to standard output and the developer log; the
// diagnostic log and crash reporting are sinks the application shell connects at start-up.
// Safe to call from any thread: lines reach each sink one at a time, on the thread that logged
// (a sink that must act on its own thread hands the line over), and once a setter returns the sink
// it replaced is no longer running. A sink must not wait for another thread.
class AppLogger {
public:
    struct ErrorArgs {
        std::optional<QString> error;       // text form of the error
        std::optional<QString> stackTrace;
        std::optional<QString> feature;
    };

    static void log(const QString& message, const QString& tag);
    static void error(const QString& message, const QString& tag, const ErrorArgs& args = {});
    // Convenience: the error as a thrown value.
    static void error(const QString& message, const QString& tag, const std::exception_ptr& error,
                      std::optional<QString> feature = std::nullopt);
    static void error(const QString& message, const QString& tag, const std::exception& error,
                      std::optional<QString> feature = std::nullopt);

    using DiagnosticSink = std::function<void(const LogRecord&)>;
    using CrashSink = std::function<void(const CrashReport&)>;
    using OutputSink = std::function<void(const QString& line)>;

    static void setDiagnosticSink(DiagnosticSink sink);
    static void setCrashSink(CrashSink sink);
    // Replaces standard output (tests capture the lines through it); an empty sink restores it.
    static void setOutputSink(OutputSink sink);
};

} // namespace qn

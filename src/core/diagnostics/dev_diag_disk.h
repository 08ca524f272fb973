#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

// The file side of the local diagnostic log: the JSON-lines file "dev_diag.jsonl" in its folder.
// Every file operation runs on one background thread of its own, in the order asked, so the UI
// thread only hands lines over. Writes never throw: a failed write is counted and reported once to
// the developer log (never through the application's logger, whose lines end up here).
//
// Appends are cheap: the file is kept open and each line is appended. The file may grow to twice
// the line cap before it is compacted (rewritten with its newest `cap` lines), so a full log costs
// one rewrite every `cap` lines instead of one per line.
class DevDiagDisk {
public:
    static constexpr const char* kFileName = "dev_diag.jsonl";

    explicit DevDiagDisk(QString folder, int cap = 5000);
    // Finishes every write asked so far, then stops the thread.
    ~DevDiagDisk();
    DevDiagDisk(const DevDiagDisk&) = delete;
    DevDiagDisk& operator=(const DevDiagDisk&) = delete;

    const QString& folder() const;
    QString filePath() const;

    // Creates the folder (with its parents) when missing, deletes every plain file of the folder
    // last changed before `expiredBefore` (ignoring failures), and reads the file's non-empty lines
    // (none when there is no file). Throws when the folder cannot be made or the file not read.
    // Until a load succeeded the disk has no file and both writes below do nothing.
    QCoro::Task<QList<QByteArray>> loadLines(QDateTime expiredBefore);
    // Appends the line and a line end.
    void appendLine(QByteArray line);
    // Replaces the whole content with the lines, each ended by a line end (empty for none).
    void replace(QList<QByteArray> lines);
    // Completes once every operation asked before it has run.
    QCoro::Task<> flushed();

    // Writes that failed since the start (tests and diagnostics).
    int failedWrites() const;

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace qn

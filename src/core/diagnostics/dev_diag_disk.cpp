/*
 * Runs the diagnostic log's file work on a single worker thread fed by a queue. The public methods
 * wrap their work in a job and post it; the worker takes jobs from the front, so they run in the
 * order posted. Loading must succeed before appends and replacements have an effect. Results and
 * load errors travel back through a promise, while write failures only raise a counter and give
 * one warning. The open file handle, line count and flags belong to the worker thread and need no
 * lock.
 */
#include "core/diagnostics/dev_diag_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLoggingCategory>
#include <QPromise>
#include <QSaveFile>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qn {

namespace {
Q_LOGGING_CATEGORY(lcDevDiag, "quorvelin.devdiag", QtWarningMsg)
} // namespace

struct DevDiagDisk::Worker {
    Worker(QString folderPath, int lineCap) : folder(std::move(folderPath)), cap(lineCap) {
        path = QDir(folder).filePath(QString::fromLatin1(kFileName));
        // Started in the constructor body, after all members are initialised, because run() may
        // use them at once.
        thread = std::thread([this] { run(); });
    }

    ~Worker() {
        {
            // The flag changes under the mutex so that the worker cannot miss the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                // Wakes for a job or for stopping. Since the loop ends only when the queue is
                // empty, jobs still queued at destruction run first.
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty()) {
                    break; // stopping, and every job asked before has run
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs outside the lock, so callers can post more work while a slow file operation is
            // in progress.
            try {
                job();
            } catch (...) {
                // A job reports its own failures; nothing may end the thread early.
                failed(QStringLiteral("an unexpected failure"));
            }
        }
        out.reset();
    }

    // ---- worker thread only --------------------------------------------------------------------

    void failed(const QString& what) {
        failures.fetch_add(1);
        // Dropping the handle makes the next append open the file afresh, so one failure does not
        // block later writes.
        out.reset();
        if (!warned) {
            warned = true;
            qCWarning(lcDevDiag).noquote()
                << QStringLiteral("The diagnostic log file could not be written (%1); further failures are not "
                                  "reported")
                       .arg(what);
        }
    }

    QList<QByteArray> load(const QDateTime& expiredBefore) {
        out.reset();
        // Cleared first and set again only at the end, so a load that throws leaves appends and
        // replacements switched off.
        hasFile = false;
        if (!QDir().mkpath(folder)) {
            throw std::runtime_error("The diagnostic log folder cannot be created");
        }
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        // Expiry runs before the log is read and covers the log file itself: if that is too old it
        // is removed here, and the load then returns no lines.
        for (const QFileInfo& info : files) {
            if (info.lastModified() < expiredBefore) {
                QFile::remove(info.absoluteFilePath());
            }
        }
        QList<QByteArray> lines;
        QFile file(path);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                throw std::runtime_error("The diagnostic log file cannot be read");
            }
            const QByteArray content = file.readAll();
            for (const QByteArray& line : content.split('\n')) {
                if (!line.trimmed().isEmpty()) {
                    lines.append(line);
                }
            }
        }
        hasFile = true;
        lineCount = lines.size();
        return lines;
    }

    bool ensureOpen() {
        if (out && out->isOpen()) {
            return true;
        }
        out = std::make_unique<QFile>(path);
        if (!out->open(QIODevice::WriteOnly | QIODevice::Append)) {
            failed(out->errorString());
            return false;
        }
        return true;
    }

    void append(const QByteArray& line) {
        if (!hasFile) {
            return;
        }
        if (lineCount >= 2LL * cap) {
            compact();
        }
        if (!ensureOpen()) {
            return;
        }
        QByteArray bytes = line;
        bytes.append('\n');
        // Flushes after each line, so that the line leaves the file object's buffer at once and a
        // write error shows up on the line that caused it.
        if (out->write(bytes) != bytes.size() || !out->flush()) {
            failed(out->errorString());
            return;
        }
        ++lineCount;
    }

    // Keeps the newest `cap` lines of the file.
    void compact() {
        out.reset();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            failed(file.errorString());
            return;
        }
        QList<QByteArray> lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty()) {
                lines.append(line);
            }
        }
        file.close();
        // Lines are in the order written, so the newest are at the end: 12 lines with a cap of 5
        // keep those from index 7 on.
        if (lines.size() > cap) {
            lines = lines.mid(lines.size() - cap);
        }
        write(lines);
    }

    void write(const QList<QByteArray>& lines) {
        // The append handle must be closed first, because the commit puts a new file in place of
        // the one it refers to.
        out.reset();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            failed(file.errorString());
            return;
        }
        for (const QByteArray& line : lines) {
            file.write(line);
            file.write("\n", 1);
        }
        // QSaveFile writes to a temporary file until the commit, so a failure leaves the old
        // content in place. The line count changes only after success and keeps matching that
        // content.
        if (!file.commit()) {
            failed(file.errorString());
            return;
        }
        lineCount = lines.size();
    }

    void replaceAll(const QList<QByteArray>& lines) {
        if (hasFile) {
            write(lines);
        }
    }

    QString folder;
    QString path;
    const int cap;
    std::atomic<int> failures{0};

    // Guards the job queue and the stopping flag, the state that both the posting threads and the
    // worker change.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;

    // Touched on the worker thread only.
    bool hasFile = false;
    bool warned = false;
    qint64 lineCount = 0;
    std::unique_ptr<QFile> out;
};

DevDiagDisk::DevDiagDisk(QString folder, int cap) : m_worker(std::make_shared<Worker>(std::move(folder), cap)) {}

DevDiagDisk::~DevDiagDisk() = default;

const QString& DevDiagDisk::folder() const { return m_worker->folder; }

// Read without the mutex: the path is set before the thread starts and does not change afterwards.
QString DevDiagDisk::filePath() const { return m_worker->path; }

QCoro::Task<QList<QByteArray>> DevDiagDisk::loadLines(QDateTime expiredBefore) {
    // Held by a shared pointer because std::function needs a copyable job and QPromise can only be
    // moved.
    auto promise = std::make_shared<QPromise<QList<QByteArray>>>();
    QFuture<QList<QByteArray>> future = promise->future();
    promise->start();
    Worker* worker = m_worker.get();
    m_worker->post([worker, promise, expiredBefore]() {
        try {
            promise->addResult(worker->load(expiredBefore));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    // The worker (and with it the thread running the job) lives until this object goes, and the
    // destructor runs every job asked before: the promise is always finished.
    co_return co_await future;
}

void DevDiagDisk::appendLine(QByteArray line) {
    // The job takes a plain pointer on purpose. A shared one could make the worker thread release
    // the last reference, and the destructor would then try to join its own thread.
    Worker* worker = m_worker.get();
    m_worker->post([worker, line = std::move(line)]() { worker->append(line); });
}

void DevDiagDisk::replace(QList<QByteArray> lines) {
    Worker* worker = m_worker.get();
    m_worker->post([worker, lines = std::move(lines)]() { worker->replaceAll(lines); });
}

QCoro::Task<> DevDiagDisk::flushed() {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // An empty job serves as a marker: the queue keeps its order, so once it runs, the jobs posted
    // earlier have finished.
    m_worker->post([promise]() { promise->finish(); });
    co_await future;
}

int DevDiagDisk::failedWrites() const { return m_worker->failures.load(); }

} // namespace qn

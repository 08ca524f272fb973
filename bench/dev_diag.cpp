// The cost on the UI thread of adding entries to a full local diagnostic log (5000 entries of a
// typical error line with its detail), against the former way of mirroring it: rewriting the
// whole file on every add once the log is full. Prints the UI thread's time per add for both, and
// the time until the log's own thread has written everything.
// Run by hand from a Release build: ./dev_diag [adds] [rounds]

#include "bench_support.h"

#include "core/diagnostics/dev_diag_entry.h"
#include "core/diagnostics/local_dev_diag_log.h"
#include "core/utils/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

using namespace qn;
using qn::bench::BenchClock;
using qn::bench::median;

namespace {

const QString kMessage = QStringLiteral("Pull of links failed for workspace 3f2a9c1e-8d4b-4f6a-9e2d-1c7b5a3e9f00");
const QString kDetail = QStringLiteral(
    "NetworkException: Server error\n#0 DifferentialSyncService::pullLinks\n#1 SyncEngine::runPass\n"
    "#2 SyncEngine::sync\n#3 ConnectivityService::runReconnectHooks");

// The former mirror: every add at the cap rewrote the file with all entries' lines.
double rewriteEveryAdd(const QString& path, int adds, const std::shared_ptr<Clock>& clock) {
    std::deque<QByteArray> lines;
    DevDiagEntry entry;
    entry.category = DevDiagCategory::backendError;
    entry.tag = QStringLiteral("DiffSync");
    entry.message = kMessage;
    entry.detail = kDetail;
    entry.isError = true;
    for (int i = 0; i < LocalDevDiagLog::kMaxEntries; ++i) {
        entry.at = clock->now();
        lines.push_back(entry.encode());
    }
    const auto start = BenchClock::now();
    for (int i = 0; i < adds; ++i) {
        entry.at = clock->now();
        lines.push_back(entry.encode());
        lines.pop_front();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        for (const QByteArray& line : lines) {
            file.write(line);
            file.write("\n", 1);
        }
        file.flush();
    }
    return bench::msSince(start) / adds;
}

struct AppendResult {
    double uiMsPerAdd;
    double totalMs;
};

AppendResult appendThroughTheLog(const QString& folder, int adds, const std::shared_ptr<Clock>& clock) {
    LocalDevDiagLog log(true, folder, clock);
    bench::runSyncVoid(log.restore());
    for (int i = 0; i < LocalDevDiagLog::kMaxEntries; ++i) {
        log.add(DevDiagCategory::backendError, QStringLiteral("DiffSync"), kMessage, kDetail, true);
    }
    bench::runSyncVoid(log.flushed());
    const auto start = BenchClock::now();
    for (int i = 0; i < adds; ++i) {
        log.add(DevDiagCategory::backendError, QStringLiteral("DiffSync"), kMessage, kDetail, true);
    }
    const double ui = bench::msSince(start);
    bench::runSyncVoid(log.flushed());
    return AppendResult{ui / adds, bench::msSince(start)};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int adds = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::shared_ptr<Clock> clock = makeSystemClock();
    std::vector<double> rewrite;
    std::vector<double> append;
    std::vector<double> appendTotal;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        rewrite.push_back(rewriteEveryAdd(dir.filePath(QStringLiteral("old.jsonl")), adds, clock));
        const AppendResult result = appendThroughTheLog(dir.filePath(QStringLiteral("dev_diag")), adds, clock);
        append.push_back(result.uiMsPerAdd);
        appendTotal.push_back(result.totalMs);
        std::printf("round %d: rewrite %.4f ms/add, append %.4f ms/add on the UI thread (%.1f ms until written)\n",
                    round + 1, rewrite.back(), append.back(), appendTotal.back());
    }
    const double r = median(rewrite);
    const double a = median(append);
    std::printf("median over %d rounds of %d adds at the cap: rewrite %.4f ms/add, append %.4f ms/add, ratio %.0fx;"
                " every write done after %.1f ms\n",
                rounds, adds, r, a, r / a, median(appendTotal));
    return 0;
}

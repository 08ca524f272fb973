/*
 * Lets a page read, clear and share the local diagnostic log. Reads and clears go to the log in
 * m_deps, and its changed signal is passed on as this object's own. Sharing is a coroutine handed
 * to the task scope, so a failure in it stays in that task and is not thrown out of shareFile.
 */
#include "state/account_tools/dev_diag_log_state.h"

#include "core/diagnostics/local_dev_diag_log.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "services/share/share_sheet.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace qn {

namespace {

// The arguments are taken by value so that they live in the coroutine frame across the co_await,
// after shareFile has returned.
QCoro::Task<> devDiagLogStateShare(std::shared_ptr<ShareSheet> sheet, QString name, QString text) {
    // A private folder of our own; the file goes with it once the sheet is done, shared or not.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        throw std::runtime_error(folder.errorString().toStdString());
    }
    const QString path = folder.path() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        throw std::runtime_error(("Could not write " + path + ": " + file.errorString()).toStdString());
    }
    // Closing flushes what QFile still buffers, so the sheet finds the text on disk.
    file.close();
    QList<ShareSheetFile> files{ShareSheetFile{path, QStringLiteral("text/plain")}};
    co_await sheet->share(name, std::move(files));
}

} // namespace

DevDiagLogState::DevDiagLogState(DevDiagLogStateDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {
    if (m_deps.log) {
        connect(m_deps.log.get(), &LocalDevDiagLog::changed, this, &DevDiagLogState::changed);
    }
}

bool DevDiagLogState::enabled() const {
    return m_deps.log && m_deps.log->isEnabled();
}

std::vector<DevDiagEntry> DevDiagLogState::entries() const {
    // enabled() is false for a null log too, so the pointer is used only when there is one.
    return enabled() ? m_deps.log->entries() : std::vector<DevDiagEntry>();
}

void DevDiagLogState::clear() {
    if (m_deps.log) {
        m_deps.log->clear();
    }
}

QDateTime DevDiagLogState::now() const {
    return m_deps.clock ? m_deps.clock->now() : QDateTime::currentDateTimeUtc();
}

void DevDiagLogState::shareFile(const QString& name, const QString& text) {
    if (!m_deps.sheet || !m_deps.tasks) {
        return;
    }
    m_deps.tasks->spawn(devDiagLogStateShare(m_deps.sheet, name, text), QStringLiteral("DevDiagLog"),
                        QStringLiteral("sharing the log"));
}

} // namespace qn

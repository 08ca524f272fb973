#pragma once

// The run's local diagnostic log as its page reads and acts on it: whether the log runs, its
// entries, clearing it, and handing a text file of it to the run's share sheet. The page's own
// filtering, selection and texts stay with the page.

#include "core/diagnostics/dev_diag_entry.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace qn {

class Clock;
class LocalDevDiagLog;
class ShareSheet;
class TaskScope;

struct DevDiagLogStateDeps {
    // None, or a log that is off, outside the development environment.
    std::shared_ptr<LocalDevDiagLog> log;
    std::shared_ptr<ShareSheet> sheet;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
};

class DevDiagLogState : public QObject {
    Q_OBJECT

public:
    explicit DevDiagLogState(DevDiagLogStateDeps deps, QObject* parent = nullptr);

    bool enabled() const;
    // Oldest first; none while the log is off.
    std::vector<DevDiagEntry> entries() const;
    // Empties the whole log.
    void clear();
    // The run's time, for naming a shared file.
    QDateTime now() const;
    // Writes the text as the file `name` into a private folder and hands it to the share sheet;
    // the folder goes once the sheet is done, shared or not. Not awaited.
    void shareFile(const QString& name, const QString& text);

signals:
    // The log changed (an entry came, or it was cleared).
    void changed();

private:
    DevDiagLogStateDeps m_deps;
};

} // namespace qn

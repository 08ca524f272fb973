/*
 * Turns the picker's awaited answer into the `chosen` signal: `choose` hands a coroutine to the
 * task scope, and only a path that is not empty is emitted.
 */
#include "state/files/open_file_chooser.h"

#include "core/utils/task_scope.h"
#include "state/files/open_location_requests.h"

#include <QPointer>

namespace qn {

namespace {

// The parameters are held by value because the coroutine can outlive the call to `choose`; the
// shared pointer keeps the picker alive during the wait.
QCoro::Task<> openFileChooserPick(QPointer<OpenFileChooser> self, std::shared_ptr<OpenLocationPicker> picker,
                                  QString title, QStringList extensions) {
    const std::optional<QString> path = co_await picker->pickOpenLocation(title, extensions);
    // `self` is null if the chooser was destroyed meanwhile.
    if (self && path && !path->isEmpty()) {
        emit self->chosen(*path);
    }
}

} // namespace

OpenFileChooser::OpenFileChooser(std::shared_ptr<OpenLocationPicker> picker, std::shared_ptr<TaskScope> tasks,
                                 QObject* parent)
    : QObject(parent), m_picker(std::move(picker)), m_tasks(std::move(tasks)) {}

void OpenFileChooser::choose(const QString& dialogTitle, const QStringList& extensions) {
    if (!m_picker || !m_tasks) {
        return;
    }
    m_tasks->spawn(openFileChooserPick(this, m_picker, dialogTitle, extensions), QStringLiteral("OpenFileChooser"),
                   QStringLiteral("choosing a file"));
}

} // namespace qn

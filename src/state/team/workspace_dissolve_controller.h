#pragma once

#include "state/common/poll_back_off.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class ConnectivityService;
class WorkspaceRepository;
struct WorkspaceDissolveProgress;

namespace WorkspaceDissolveEnums {
Q_NAMESPACE

enum class WorkspaceDissolveStage { idle, dissolving, done, failed, offline };
Q_ENUM_NS(WorkspaceDissolveStage)

} // namespace WorkspaceDissolveEnums

using WorkspaceDissolveEnums::WorkspaceDissolveStage;

// Where a team dissolve stands; `done` and `total` keep the server's last report.
struct WorkspaceDissolveState {
    WorkspaceDissolveStage stage = WorkspaceDissolveStage::idle;
    int done = 0;
    int total = 0;
    std::optional<QString> error;

    bool operator==(const WorkspaceDissolveState&) const = default;
};

struct WorkspaceDissolveControllerDeps {
    QString workspaceId;
    std::shared_ptr<WorkspaceRepository> workspaces;
    std::shared_ptr<ConnectivityService> connectivity;
    std::shared_ptr<Clock> clock;
};

// Dissolves one team workspace on the server, a long job whose progress the team settings screen
// shows: the dissolve request is repeated with a growing back-off (600 ms, 1 s, 2 s, 3 s, then 5 s)
// until the server reports it done. One per workspace id, kept for the run; once released
// (destroyed) no step changes the state and polling stops.
class WorkspaceDissolveController : public QObject {
    Q_OBJECT
    Q_PROPERTY(qn::WorkspaceDissolveEnums::WorkspaceDissolveStage stage READ stage NOTIFY stateChanged)
    Q_PROPERTY(int done READ done NOTIFY stateChanged)
    Q_PROPERTY(int total READ total NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

public:
    // Throws std::invalid_argument when a collaborator is missing.
    explicit WorkspaceDissolveController(WorkspaceDissolveControllerDeps deps, QObject* parent = nullptr);
    ~WorkspaceDissolveController() override;

    const QString& workspaceId() const { return m_deps.workspaceId; }
    const WorkspaceDissolveState& state() const { return m_state; }
    WorkspaceDissolveStage stage() const { return m_state.stage; }
    int done() const { return m_state.done; }
    int total() const { return m_state.total; }
    bool hasError() const { return m_state.error.has_value(); }
    QString errorText() const { return m_state.error.value_or(QString()); }

    // True when the team is dissolved; false when the device is offline (nothing is sent) or the
    // controller was released. A failure of the first request is rethrown after the state shows
    // it; a later poll's failure only ends in stage failed.
    QCoro::Task<bool> dissolve();

    void release();

    struct Life {
        bool released = false;
    };

signals:
    void stateChanged();

private:
    void publish(WorkspaceDissolveState next);
    void publishFailure(const std::exception_ptr& failure);
    // The server's counts; stage done when it says so.
    void publishProgress(const WorkspaceDissolveProgress& progress);
    QCoro::Task<> pollLoop();

    WorkspaceDissolveControllerDeps m_deps;
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    WorkspaceDissolveState m_state;
    PollTimer m_pollTimer;
};

} // namespace qn

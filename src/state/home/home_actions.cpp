/*
 * Passes the home screen's requests on to the collaborators given at construction: work to the
 * task scope, addresses to the launcher, the return to the share state. The share state is watched
 * through a QPointer, so a destroyed one reads as nothing pending.
 */
#include "state/home/home_actions.h"

#include "core/utils/task_scope.h"
#include "services/launcher/url_launcher.h"
#include "services/share_intake/share_intent_service.h"
#include "state/files/share_return_pending.h"

#include <stdexcept>

namespace qn {

namespace {

// Holds its own copy of the launcher, so the opening may outlive the run's state.
QCoro::Task<bool> homeActionsOpenUrl(std::shared_ptr<UrlLauncher> launcher, QUrl url) {
    co_return co_await launcher->openUrl(std::move(url));
}

} // namespace

HomeActions::HomeActions(Deps deps, QObject* parent)
    : QObject(parent),
      m_clock(std::move(deps.clock)),
      m_tasks(std::move(deps.tasks)),
      m_launcher(std::move(deps.launcher)),
      m_shareReturn(deps.shareReturn),
      m_appName(std::move(deps.appName)) {
    // Checked on the members, because the initialisers above have already moved the shared
    // pointers out of deps.
    if (!m_clock || !m_tasks || !m_launcher || !m_shareReturn) {
        throw std::invalid_argument("HomeActions needs the clock, the task scope, the launcher and the share return");
    }
    connect(m_shareReturn, &ShareReturnPending::pendingChanged, this, &HomeActions::shareReturnPendingChanged);
}

HomeActions::~HomeActions() = default;

QString HomeActions::appTitle() const { return m_appName.isEmpty() ? QStringLiteral("Quorvelin") : m_appName; }

bool HomeActions::shareReturnPending() const { return m_shareReturn && m_shareReturn->pending(); }

void HomeActions::spawn(QCoro::Task<> task, const QString& tag, const QString& what) {
    m_tasks->spawn(std::move(task), tag, what);
}

QCoro::Task<bool> HomeActions::openUrl(QUrl url) const { return homeActionsOpenUrl(m_launcher, std::move(url)); }

void HomeActions::returnToSharingApp() {
    // The pending state is dropped before leaving, so shareReturnPending no longer asks for a
    // return already made.
    if (m_shareReturn) {
        m_shareReturn->clear();
    }
    // The qualifier picks the free function; the bare name would call this method again without
    // end.
    qn::returnToSharingApp();
}

} // namespace qn

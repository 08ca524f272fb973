/*
 * Links the home screen's view with the services held by AppState: it passes their changes on as
 * signals and turns user actions into navigation requests or spawned tasks. The services can be
 * replaced or absent, so followServices() renews the connections on each change, and actions() is
 * the test that methods make before they use a service. Tasks hold the controller through a
 * QPointer, because it may be destroyed while they wait. The list's place is kept by
 * keepListPlace() and used up by comeBackToListPlace(); in between, a change of filter, sort order
 * or list scope calls dropListPlace().
 */
#include "screens/home/home_screen_controller.h"

#include "state/settings/display_preference_choice.h"

#include "core/config/build_settings.h"
#include "core/utils/app_logger.h"
#include "core/utils/web_url_policy.h"
#include "screens/home/home_rules.h"
#include "screens/home/link_window_model.h"
#include "screens/window/app_state.h"
#include "state/workspace/active_workspace.h"
#include "state/home/home_actions.h"
#include "state/detail/link_detail.h"

#include <QGuiApplication>

#include <algorithm>
#include <utility>

namespace qn {

namespace {

const QString kHomeScreenControllerTag = QStringLiteral("HomeScreen");

// The QPointer is taken by value, so the coroutine has its own guarded copy; a notifier that is
// already gone makes this a no-op.
QCoro::Task<> homeScreenControllerBackgroundSync(QPointer<SyncTriggerNotifier> trigger) {
    if (trigger) {
        co_await trigger->triggerBackgroundSync();
    }
}

QCoro::Task<> clipboardCheck(QPointer<ClipboardDetection> clipboard) {
    if (clipboard) {
        co_await clipboard->checkOnResume();
    }
}

} // namespace

HomeScreenController::HomeScreenController(AppState* state, QObject* parent) : QObject(parent), m_appState(state) {
    // On the desktop the application "comes back" when its window becomes active again.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { applicationStateChanged(state); });
    }
    if (state) {
        m_servicesConnection = connect(state, &AppState::servicesChanged, this, [this] { followServices(); });
    }
    // servicesChanged reports only later changes, so services that are already there are picked up
    // by this direct call.
    followServices();
}

HomeScreenController::~HomeScreenController() { stopPromptTimer(); }

void HomeScreenController::startPromptTimer() {
    // A running timer is cancelled first, so at most one is pending and a repeated start counts
    // the full time again.
    stopPromptTimer();
    HomeActions* run = actions();
    if (!run) {
        return;
    }
    // The clock is remembered with the timer, so that stopPromptTimer() cancels on the clock that
    // issued it even when the services have changed since.
    m_promptClock = run->clock();
    QPointer<HomeScreenController> self(this);
    m_promptTimer = m_promptClock->schedule(kPromptTimeout, [self] {
        if (self) {
            // Cleared before the signal, so that a slot which starts a new timer does not find the
            // finished one, and its new timer is not wiped afterwards.
            self->m_promptTimer.reset();
            emit self->promptTimedOut();
        }
    });
}

// May be called at any time: without a pending timer there is nothing to cancel.
void HomeScreenController::stopPromptTimer() {
    if (m_promptTimer && m_promptClock) {
        m_promptClock->cancel(*m_promptTimer);
    }
    m_promptTimer.reset();
}

void HomeScreenController::followServices() {
    // The former connections go first; without this, a repeated servicesChanged would connect the
    // same signals again and deliver each change several times.
    disconnect(m_shareReturnConnection);
    for (const QMetaObject::Connection& connection : std::as_const(m_listConnections)) {
        disconnect(connection);
    }
    m_listConnections.clear();
    if (HomeActions* run = actions()) {
        m_shareReturnConnection = connect(run, &HomeActions::shareReturnPendingChanged, this,
                                          &HomeScreenController::shareReturnPendingChanged);
        const auto changed = [this] { emit listStateChanged(); };
        // Filter, sort and private switch changes are connected twice, once to refresh the view
        // and once to drop the kept place. View mode and list state changes only refresh, since
        // the entries' place still holds.
        m_listConnections = {
            connect(m_appState->viewMode(), &ViewModeNotifier::modeChanged, this, changed),
            connect(m_appState->linkList(), &EntityListModelBase::stateChanged, this, changed),
            connect(m_appState->linkFilter(), &LinkFilterNotifier::filterChanged, this, changed),
            connect(m_appState->privateLinksFilter(), &LinkListSwitchNotifier::enabledChanged, this, changed),
            connect(m_appState->linkSort(), &LinkSortNotifier::sortChanged, this, changed),
            // What makes the link list another list: its kept place no longer applies.
            connect(m_appState->linkFilter(), &LinkFilterNotifier::filterChanged, this,
                    &HomeScreenController::dropListPlace),
            connect(m_appState->linkSort(), &LinkSortNotifier::sortChanged, this, &HomeScreenController::dropListPlace),
            connect(m_appState->privateLinksFilter(), &LinkListSwitchNotifier::enabledChanged, this,
                    &HomeScreenController::dropListPlace),
            connect(m_appState->fileLinksFilter(), &LinkListSwitchNotifier::enabledChanged, this,
                    &HomeScreenController::dropListPlace),
            connect(m_appState->session(), &SessionScope::listScopeChanged, this, &HomeScreenController::dropListPlace),
        };
        if (ActiveWorkspace* active = m_appState->activeWorkspace()) {
            m_listConnections << connect(active, &ActiveWorkspace::stateChanged, this,
                                         &HomeScreenController::logFooterWorkspaceError);
        }
        // An error that stood before the connection was made sends no stateChanged, so the present
        // state is looked at once here.
        logFooterWorkspaceError();
    }
    // Sent even when there are no services, so that the view reads the fallback values of the
    // getters instead of keeping old ones.
    emit runChanged();
    emit shareReturnPendingChanged();
    emit listStateChanged();
}

namespace {

// ListView.Beginning: the row at the start of the view.
constexpr int kHomeListBeginning = 0;

// The rows a list view stands on: the one at its top edge (the first while the view stands in the
// margin above it), how far the view stands into that row, and its current row.
struct HomeListRows {
    // Stays -1 for an empty list.
    int top = -1;
    double intoTop = 0;
    int current = -1;
};

// The list is a QML item, so its method is called by name. The result is null when the view has
// not created an item for the row.
QQuickItem* homeListItemAt(QQuickItem* list, int row) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
}

HomeListRows homeListRows(QQuickItem* list) {
    HomeListRows rows;
    const double contentY = list->property("contentY").toDouble();
    // In the top margin contentY is smaller than originY, where no row lies; taking the larger one
    // makes the first row the top row.
    const double edge = std::max(contentY, list->property("originY").toDouble());
    // Asks in the middle of the width and one pixel below the edge, so that the point falls inside
    // a row and not on its border.
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, rows.top), Q_ARG(qreal, list->width() / 2),
                              Q_ARG(qreal, edge + 1));
    // When no row is hit, for example in a gap between rows, a filled list falls back to its first
    // row.
    if (rows.top < 0 && list->property("count").toInt() > 0) {
        rows.top = 0;
    }
    if (QQuickItem* top = rows.top >= 0 ? homeListItemAt(list, rows.top) : nullptr) {
        // Uses the real contentY, not the limited edge: 130 with the row at 100 gives 30, while
        // -16 with the first row at 0 gives -16 and so keeps the margin.
        rows.intoTop = contentY - top->y();
    }
    rows.current = list->property("currentIndex").toInt();
    return rows;
}

// Null when there is no list or its windowModel property holds something else, so callers need to
// test only the result.
LinkWindowModel* homeListCards(QQuickItem* list) {
    return list ? qobject_cast<LinkWindowModel*>(list->property("windowModel").value<QObject*>()) : nullptr;
}

} // namespace

void HomeScreenController::keepListPlace(QQuickItem* list) {
    LinkWindowModel* cards = homeListCards(list);
    LinkRowsModel* rows = cards ? cards->source() : nullptr;
    // Only a view on the application's own link list is recorded. While no cards are shown the
    // place kept earlier stays, so an empty moment does not overwrite it.
    if (!rows || !actions() || rows != m_appState->linkList() || cards->count() == 0) {
        return;
    }
    const HomeListRows at = homeListRows(list);
    // The ids come from the source model, which also knows the rows beyond the built cards, so
    // neighbours at the window's edge are found too.
    m_listPlace = LinkListPlace(rows->ids(), at.top, at.intoTop, at.current);
}

void HomeScreenController::comeBackToListPlace(QQuickItem* list) {
    LinkWindowModel* cards = homeListCards(list);
    LinkRowsModel* rows = cards ? cards->source() : nullptr;
    if (!rows || !actions() || rows != m_appState->linkList()) {
        return;
    }
    // Taking the place out makes it good for one return only. The checks above come first, so a
    // view on another list does not use it up.
    const LinkListPlace place = std::exchange(m_listPlace, LinkListPlace());
    if (place.isEmpty()) {
        return;
    }
    const QStringList ids = rows->ids();
    const int top = place.topRowIn(ids);
    const int current = place.currentRowIn(ids);
    // Neither entry nor any neighbour is listed now, so the view stays where it is.
    if (top < 0 && current < 0) {
        return;
    }
    // The window must cover both rows before the view is moved, since a row without a card cannot
    // be positioned on. One of the two may be -1, which max() passes over.
    cards->reach(std::max(top, current));
    if (top >= 0) {
        // The row at the view's top, then as far into it as the view stood, within the list's extent.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, top), Q_ARG(int, kHomeListBeginning));
        if (QQuickItem* card = homeListItemAt(list, top)) {
            const double originY = list->property("originY").toDouble();
            const double least = originY - list->property("topMargin").toDouble();
            // With origin 0, margins of 16, content of 1000 and a height of 600 the range is -16
            // to 416. When the content is shorter than the view the upper end would fall below the
            // lower one, which std::clamp does not allow, hence the max().
            const double most = std::max(least, originY + list->property("contentHeight").toDouble() +
                                                    list->property("bottomMargin").toDouble() - list->height());
            list->setProperty("contentY", std::clamp(card->y() + place.intoTop(), least, most));
        }
    }
    if (current >= 0) {
        list->setProperty("currentIndex", current);
    }
}

void HomeScreenController::logFooterWorkspaceError() const {
    const ActiveWorkspace* active = actions() ? m_appState->activeWorkspace() : nullptr;
    if (!active || !active->hasError()) {
        return;
    }
    // The footer keeps the last known (or the personal) workspace; the cause goes to the log.
    const std::exception_ptr error = active->state().error();
    // The state can report an error without carrying an exception, so that case is logged without
    // one.
    if (error) {
        AppLogger::error(QStringLiteral("activeWorkspaceProvider error — showing fallback footer"),
                         QStringLiteral("WorkspaceListFooter"), error);
    } else {
        AppLogger::error(QStringLiteral("activeWorkspaceProvider error — showing fallback footer"),
                         QStringLiteral("WorkspaceListFooter"));
    }
}

int HomeScreenController::viewMode() const {
    return actions() ? static_cast<int>(m_appState->viewMode()->mode()) : static_cast<int>(ViewMode::normal);
}

// 0 also stands for a count that is not known yet; linkCountKnown() tells the two apart.
int HomeScreenController::linkCount() const {
    return linkCountKnown() ? m_appState->linkList()->count() : 0;
}

bool HomeScreenController::linkCountKnown() const {
    const LinkListModel* list = actions() ? m_appState->linkList() : nullptr;
    // While only the first rows of a large list are in, its count is not known yet.
    return list && list->hasValue() && !list->isPartial();
}

bool HomeScreenController::filterActive() const {
    if (!actions()) {
        return false;
    }
    return filterIndicator(m_appState->linkFilter()->hasActiveFilters(), m_appState->privateLinksFilter()->enabled(),
                           static_cast<int>(m_appState->linkSort()->field()),
                           static_cast<int>(m_appState->linkSort()->direction()));
}

bool HomeScreenController::shareReturnPending() const {
    HomeActions* run = actions();
    return run && run->shareReturnPending();
}

void HomeScreenController::setLocalizations(AppLocalizations* localizations) {
    if (m_localizations == localizations) {
        return;
    }
    m_localizations = localizations;
    emit localizationsChanged();
}

// The flag also decides which list retry() and a pull to refresh reload, see
// invalidateShownList().
void HomeScreenController::setSearchActive(bool active) {
    if (m_searchActive == active) {
        return;
    }
    m_searchActive = active;
    emit searchActiveChanged();
}

QString HomeScreenController::appTitle() const {
    HomeActions* run = actions();
    return run ? run->appTitle() : QStringLiteral("Quorvelin");
}

// A result that is not null also proves that m_appState is set, which is why callers use
// m_appState without a further test.
HomeActions* HomeScreenController::actions() const { return m_appState ? m_appState->homeActions() : nullptr; }

QString HomeScreenController::languageCode() const {
    const QString locale = m_localizations ? m_localizations->localeName() : QStringLiteral("en");
    // Keeps the part before the first separator of either kind: "pt_BR" gives "pt" and "zh-Hant"
    // gives "zh".
    return locale.section(u'_', 0, 0).section(u'-', 0, 0);
}

void HomeScreenController::spawn(QCoro::Task<> task, const QString& what) {
    if (HomeActions* run = actions()) {
        run->spawn(std::move(task), kHomeScreenControllerTag, what);
    }
}

void HomeScreenController::applicationStateChanged(int state) {
    if (state != Qt::ApplicationActive) {
        return;
    }
    // The first activation is the start of the application, not a return to it, so it only arms
    // the check; each later one runs the sync and the clipboard check.
    if (!m_resumeArmed) {
        m_resumeArmed = true;
        emit resumeArmedChanged();
        return;
    }
    if (!actions()) {
        return;
    }
    spawn(homeScreenControllerBackgroundSync(m_appState->syncTrigger()), QStringLiteral("sync on return"));
    spawn(clipboardCheck(m_appState->clipboard()), QStringLiteral("clipboard check on return"));
}

void HomeScreenController::setRefreshing(bool refreshing) {
    if (m_refreshing == refreshing) {
        return;
    }
    m_refreshing = refreshing;
    emit refreshingChanged();
}

void HomeScreenController::pullToRefresh() {
    // A second pull while one is running is ignored.
    if (m_refreshing || !actions()) {
        return;
    }
    // Set before the task is created, because a task that finishes at once would lower the flag
    // before it was raised and leave it on.
    setRefreshing(true);
    spawn(refreshTask(QPointer<HomeScreenController>(this)), QStringLiteral("pull to refresh"));
}

QCoro::Task<> HomeScreenController::refreshTask(QPointer<HomeScreenController> self) {
    std::exception_ptr failure;
    try {
        co_await homeScreenControllerBackgroundSync(self->m_appState->syncTrigger());
    } catch (...) {
        // The exception is held back so that the refreshing flag is lowered on failure too; it is
        // thrown on afterwards.
        failure = std::current_exception();
    }
    // The controller may have been destroyed during the sync.
    if (!self) {
        co_return;
    }
    self->setRefreshing(false);
    // After a failed sync the list is not reloaded, and the exception goes on to whoever awaits
    // the task.
    if (failure) {
        std::rethrow_exception(failure);
    }
    self->invalidateShownList();
}

void HomeScreenController::retry() { invalidateShownList(); }

void HomeScreenController::invalidateShownList() {
    if (!actions()) {
        return;
    }
    // While the search is active its results are what the user sees, so they are reloaded instead
    // of the link list.
    if (m_searchActive) {
        m_appState->searchResults()->reload();
    } else {
        m_appState->linkList()->reload();
    }
}

void HomeScreenController::acceptClipboard() {
    if (!actions()) {
        return;
    }
    // A copied file or a directly added address is saved by the clipboard state itself.
    if (std::optional<PendingAddLinkPrefill> prefill = m_appState->clipboard()->takeOffer()) {
        openAddLinkWith(std::move(prefill));
    }
}

void HomeScreenController::openAddLink() { openAddLinkWith(std::nullopt); }

void HomeScreenController::openAddLinkWith(std::optional<PendingAddLinkPrefill> prefill) {
    if (!actions()) {
        return;
    }
    AddLinkSessionNotifier* session = m_appState->addLinkSession();
    const AddLinkSessionState& current = session->state();
    // Any of the three flags means that adding a link is already under way, so no second editor is
    // opened.
    if (current.active || current.isNavigating || current.editorOpen) {
        // The running session is offered the prefill. One it reports as a duplicate is dropped
        // silently; any other outcome, or a call without a prefill, shows the busy message.
        if (prefill && session->request(*prefill) == AddLinkSessionNotifier::AddLinkIntakeOutcome::ignoredDuplicate) {
            return;
        }
        if (m_localizations) {
            showSnackBar(m_localizations->shareAddLinkBusySnackbar());
        }
        return;
    }
    // An invalid QVariant tells the receiver that there is no prefill.
    emit navigate(QStringLiteral("/link/new"), prefill ? QVariant::fromValue(*prefill) : QVariant());
}

void HomeScreenController::openLink(const QString& id) {
    // Following starts before the navigation, so that a deletion begun on the opened page is
    // noticed from the beginning. An empty id only ends the previous following.
    followOpenedEntry(id);
    if (!id.isEmpty()) {
        // The encoding keeps an id in one path segment: "a/b" becomes "a%2Fb".
        emit navigate(QStringLiteral("/link/") + QString::fromLatin1(QUrl::toPercentEncoding(id)), QVariant());
    }
}

// Back on the home screen no entry is open, so the last one is released.
void HomeScreenController::shownAgain() { followOpenedEntry(QString()); }

void HomeScreenController::followOpenedEntry(const QString& id) {
    // The holder's end lets the family release the entry's actions and ends the connections below.
    delete m_openedEntryHolder.data();
    m_openedEntry = id;
    if (id.isEmpty() || !actions()) {
        return;
    }
    // One holder per opened entry, as a child of the controller, so it also ends when the
    // controller does.
    auto* holder = new QObject(this);
    LinkDetailActionsNotifier* entry = m_appState->linkDetailActions(holder, id);
    if (!entry) {
        delete holder;
        return;
    }
    m_openedEntryHolder = holder;
    // With the holder as context, deleting it cuts both connections. The signal carries true when
    // a deletion starts and false when it has failed, so a receiver can undo what it did at the
    // start.
    connect(entry, &LinkDetailActionsNotifier::deleteStarted, holder, [this, id] { emit openedEntryDeleting(id, true); });
    connect(entry, &LinkDetailActionsNotifier::deleteFailed, holder, [this, id] { emit openedEntryDeleting(id, false); });
}

// Unlike openLink(), this leaves the followed entry as it is.
void HomeScreenController::editLink(const QString& id) {
    if (!id.isEmpty()) {
        emit navigate(QStringLiteral("/link/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
                          QStringLiteral("/edit"),
                      QVariant());
    }
}

void HomeScreenController::openRoute(const QString& location) {
    emit navigate(location, QVariant());
}

void HomeScreenController::showSnackBar(const QString& text) {
    if (m_appState && m_appState->messenger()) {
        m_appState->messenger()->showText(text);
    }
}

void HomeScreenController::openInBrowser(const QString& url) {
    const std::optional<QUrl> address = tryParseWebUrl(url);
    // Text that is not a web address is ignored without a message.
    if (!address) {
        return;
    }
    openInBrowserAt(*address, QStringLiteral("open link"));
}

void HomeScreenController::openInBrowserAt(QUrl url, const QString& what) {
    if (HomeActions* run = actions()) {
        spawn(openInBrowserTask(QPointer<HomeScreenController>(this), run->openUrl(std::move(url))), what);
    }
}

// Receives the opening as a task, so that its result can be awaited here and a failure shown,
// provided the controller and its texts still exist.
QCoro::Task<> HomeScreenController::openInBrowserTask(QPointer<HomeScreenController> self, QCoro::Task<bool> opening) {
    const bool opened = co_await std::move(opening);
    if (!opened && self && self->m_localizations) {
        self->showSnackBar(self->m_localizations->snackbarCouldNotOpenLink());
    }
}

void HomeScreenController::toggleFavorite(const QString& id) {
    spawn(linkActionTask(QPointer<HomeScreenController>(this), id, true), QStringLiteral("favourite"));
}

void HomeScreenController::markRead(const QString& id) {
    spawn(linkActionTask(QPointer<HomeScreenController>(this), id, false), QStringLiteral("mark read"));
}

QCoro::Task<> HomeScreenController::linkActionTask(QPointer<HomeScreenController> self, QString id, bool favorite) {
    // toggleFavorite() and markRead() create this task without looking at the services, so the
    // check is made here.
    if (!self || !self->actions()) {
        co_return;
    }
    // The family owns the entry's actions (an open detail screen may share them); this action holds
    // them through a holder of its own, whose end lets the family release them. The holder is the
    // controller's child, so a controller that goes first lets go too.
    QPointer<QObject> holder(new QObject(self.data()));
    QPointer<LinkDetailActionsNotifier> actions = self->m_appState->linkDetailActions(holder, id);
    if (!actions) {
        delete holder.data();
        co_return;
    }
    try {
        if (favorite) {
            co_await actions->toggleFavorite();
        } else {
            co_await actions->markRead();
        }
    } catch (...) {
        // The holder is let go on failure as well, before the exception travels on. Its QPointer
        // is null when the controller has already deleted it, and deleting null does nothing.
        delete holder.data();
        throw;
    }
    delete holder.data();
}

void HomeScreenController::setViewMode(int mode) {
    // The mode arrives as a plain number, so its range is checked before the cast. The services
    // are dereferenced below, which is why actions() is tested here and not left to spawn().
    if (!actions() || mode < 0 || mode > static_cast<int>(ViewMode::detailed)) {
        return;
    }
    spawn(chooseViewMode(*m_appState->viewMode(), *m_appState->userSettings(), static_cast<ViewMode>(mode)),
          QStringLiteral("view mode setting"));
}

void HomeScreenController::returnToSharingApp() {
    if (HomeActions* run = actions()) {
        run->returnToSharingApp();
    }
}

void HomeScreenController::openShareHelp() {
    openInBrowserAt(shareHelpPageUri(BuildSettings::compiled().webSiteUrl, languageCode()), QStringLiteral("share help"));
}

void HomeScreenController::openReleaseNotes() {
    openInBrowserAt(releaseNotesUri(BuildSettings::compiled().webSiteUrl, languageCode()),
                    QStringLiteral("release notes"));
}

void HomeScreenController::openUpdate() {
    if (!actions()) {
        return;
    }
    const AppUpdate* update = m_appState->appUpdate();
    // The store link has precedence: when one is set but its scheme is refused, nothing opens, and
    // the download page is not tried instead.
    if (!update->storeLink().isEmpty()) {
        const QUrl link(update->storeLink());
        if (isOpenableStoreLink(link)) {
            openInBrowserAt(link, QStringLiteral("store"));
        }
        return;
    }
    if (!update->downloadUrl().isEmpty()) {
        // The download page is opened in the user's language; an address that cannot be parsed
        // opens nothing.
        if (const std::optional<QUrl> page = localizedAppsDownloadUrl(update->downloadUrl(), languageCode())) {
            openInBrowserAt(*page, QStringLiteral("download page"));
        }
    }
}

// Newest first by creation is the default order, so sorting by createdAt ascending already lights
// the indicator, even with no filter set.
bool HomeScreenController::filterIndicator(bool hasActiveFilters, bool privateOnly, int sortField, int sortDirection) {
    return hasActiveFilters || privateOnly || sortField != static_cast<int>(LinkSortField::createdAt) ||
           sortDirection != static_cast<int>(SortDirection::descending);
}

bool HomeScreenController::readsAloud(const QString& sourceType, const QString& description, const QString& summary) {
    return hasReadAloudText(sourceType, description, summary);
}

QString HomeScreenController::clipboardPreview(const QString& url, const QString& rawText) {
    return clipboardPreviewText(url, rawText);
}

} // namespace qn

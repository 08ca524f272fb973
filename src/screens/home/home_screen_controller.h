#pragma once

#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "screens/home/home_rules.h"
#include "state/editor/pending_add_link_prefill.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <QtQmlIntegration/qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qn {

class AppState;
class HomeActions;

// What the home screen does beyond laying out: the return to the window (the first activation
// arms, later ones sync and look at the clipboard), pull to refresh, the clipboard prompt's Add,
// opening the editor, the detail, links and the web site's pages. Made for the screen by
// `AppState.homeScreen(screen)`; it belongs to the screen and goes with it: work that finishes
// after an await touches it only while it still exists. The screen's routes go out through
// `navigate`, which the screen hands to its router.
class HomeScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.homeScreen")
    Q_PROPERTY(qn::AppLocalizations* localizations READ localizations WRITE setLocalizations NOTIFY localizationsChanged)
    // The search is open with a non-blank query: retry and refresh reload the search results.
    Q_PROPERTY(bool searchActive READ searchActive WRITE setSearchActive NOTIFY searchActiveChanged)
    Q_PROPERTY(bool resumeArmed READ resumeArmed NOTIFY resumeArmedChanged)
    // A pull to refresh is running (until its sync has ended).
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // APP_NAME of the run's environment, "Quorvelin" without one.
    Q_PROPERTY(QString appTitle READ appTitle NOTIFY runChanged)
    // The layout: 0 compact, 1 normal, 2 detailed.
    Q_PROPERTY(int viewMode READ viewMode NOTIFY listStateChanged)
    // The number of entries of the link list (also while search results show); 0 before it loads.
    Q_PROPERTY(int linkCount READ linkCount NOTIFY listStateChanged)
    // Whether linkCount is the list's: false before the list loads and while only its first rows
    // are in, when a number would contradict the cards that follow.
    Q_PROPERTY(bool linkCountKnown READ linkCountKnown NOTIFY listStateChanged)
    // The filter button's dot: a filter, private-only, or a sort other than newest created first.
    Q_PROPERTY(bool filterActive READ filterActive NOTIFY listStateChanged)
    // The application was opened by a share that asks to go back to the sharing app.
    Q_PROPERTY(bool shareReturnPending READ shareReturnPending NOTIFY shareReturnPendingChanged)

public:
    static constexpr std::chrono::milliseconds kPromptTimeout{8000};

    // Follows the run the state shows (none: the screen's actions do nothing).
    explicit HomeScreenController(AppState* state, QObject* parent = nullptr);
    ~HomeScreenController() override;

    AppLocalizations* localizations() const { return m_localizations; }
    void setLocalizations(AppLocalizations* localizations);
    bool searchActive() const { return m_searchActive; }
    void setSearchActive(bool active);
    bool resumeArmed() const { return m_resumeArmed; }
    bool refreshing() const { return m_refreshing; }
    QString appTitle() const;
    bool shareReturnPending() const;
    int viewMode() const;
    int linkCount() const;
    bool linkCountKnown() const;
    bool filterActive() const;

    // The window's state changed; only a return to active counts.
    Q_INVOKABLE void applicationStateChanged(int state);
    // Syncs; the refreshing state holds until the sync ends, then the shown list is read again.
    // A pull while one runs does nothing.
    Q_INVOKABLE void pullToRefresh();
    // The shown list is read again.
    Q_INVOKABLE void retry();
    // The clipboard prompt's Add.
    Q_INVOKABLE void acceptClipboard();
    // The editor for a new entry, unless one is open (then a snack bar says so).
    Q_INVOKABLE void openAddLink();
    // The entry's page, opened from the list: while it is open, its delete is announced
    // (openedEntryDeleting), so that the list keeps its place for it and takes the keys back.
    Q_INVOKABLE void openLink(const QString& id);
    // The screen is on top again: the page of the entry opened from it has closed.
    Q_INVOKABLE void shownAgain();
    Q_INVOKABLE void editLink(const QString& id);
    Q_INVOKABLE void openRoute(const QString& location);
    // The context menu's Open: a web address opens in the browser; a failed launch says so.
    Q_INVOKABLE void openInBrowser(const QString& url);
    Q_INVOKABLE void toggleFavorite(const QString& id);
    // The read-aloud bar closed: the entry counts as read.
    Q_INVOKABLE void markRead(const QString& id);
    // The menu's layouts: stored on the device, then in the user's settings.
    Q_INVOKABLE void setViewMode(int mode);
    // The share-return back button: forgets the pending return and leaves for the sharing app.
    Q_INVOKABLE void returnToSharingApp();
    Q_INVOKABLE void openShareHelp();
    Q_INVOKABLE void openReleaseNotes();
    // The update banner's Update: the store link (http, https or the store's scheme only), else
    // the download page in the user's language.
    Q_INVOKABLE void openUpdate();

    // The home list (a WindowedLinkList) is about to show another list than the one it shows: when
    // that is the run's link list (the search's results take its place), where it stands (the
    // entries at the view's top and current) is kept until it shows the link list again. A new
    // filter, order, switch or scope drops the kept place: that list shows from its start.
    Q_INVOKABLE void keepListPlace(QQuickItem* list);
    // The home list shows the run's link list again: back to the kept place, the same entry at the
    // view's top (as far into it) and current, or their neighbours where those went meanwhile.
    Q_INVOKABLE void comeBackToListPlace(QQuickItem* list);

    // The clipboard prompt's time-out: promptTimedOut after 8 s on the run's clock, unless stopped.
    Q_INVOKABLE void startPromptTimer();
    Q_INVOKABLE void stopPromptTimer();

    static bool filterIndicator(bool hasActiveFilters, bool privateOnly, int sortField, int sortDirection);
    // A long press reads the entry aloud when it has a text for it, else opens the context menu.
    Q_INVOKABLE static bool readsAloud(const QString& sourceType, const QString& description, const QString& summary);
    Q_INVOKABLE static QString clipboardPreview(const QString& url, const QString& rawText);
    // The language code of the user interface ("de" of "de_CH").
    QString languageCode() const;

signals:
    void runChanged();
    // The screen goes to the location (with the route's extra value).
    void navigate(const QString& location, const QVariant& extra);
    void localizationsChanged();
    void searchActiveChanged();
    void resumeArmedChanged();
    void refreshingChanged();
    void promptTimedOut();
    void shareReturnPendingChanged();
    void listStateChanged();
    // The page of the entry opened from the list is about to delete it (deleting true), or its
    // delete failed (false).
    void openedEntryDeleting(const QString& id, bool deleting);

private:
    // The run's home actions; null while there is no run.
    HomeActions* actions() const;
    void followServices();
    void openInBrowserAt(QUrl url, const QString& what);
    void openAddLinkWith(std::optional<PendingAddLinkPrefill> prefill);
    void invalidateShownList();
    void showSnackBar(const QString& text);
    void spawn(QCoro::Task<> task, const QString& what);
    void setRefreshing(bool refreshing);
    // The workspace footer shows its fallback while the active workspace is in error; says why.
    void logFooterWorkspaceError() const;
    void dropListPlace() { m_listPlace = LinkListPlace(); }
    // Follows the delete of the entry whose page is open (none for an empty id).
    void followOpenedEntry(const QString& id);

    static QCoro::Task<> refreshTask(QPointer<HomeScreenController> self);
    static QCoro::Task<> openInBrowserTask(QPointer<HomeScreenController> self, QCoro::Task<bool> opening);
    static QCoro::Task<> linkActionTask(QPointer<HomeScreenController> self, QString id, bool favorite);

    QPointer<AppState> m_appState;
    QPointer<AppLocalizations> m_localizations;
    bool m_searchActive = false;
    bool m_resumeArmed = false;
    bool m_refreshing = false;
    QMetaObject::Connection m_servicesConnection;
    QMetaObject::Connection m_shareReturnConnection;
    QList<QMetaObject::Connection> m_listConnections;
    std::shared_ptr<Clock> m_promptClock;
    std::optional<Clock::TimerId> m_promptTimer;
    LinkListPlace m_listPlace;
    // The entry opened from the list while its page is open, and the holder of its actions (which
    // the page shares) for that long.
    QString m_openedEntry;
    QPointer<QObject> m_openedEntryHolder;
};

} // namespace qn

/*
 * Ties the window to the app's services: it applies theme and language, carries incoming shares to
 * the editor or a snackbar, and starts background services after the first frame. A share that
 * needs the editor goes to the add-link session, whose state change then leads to the navigation;
 * other results end in a snackbar, some with follow-up work. Navigation waits for a drawn frame
 * through promises that frameSwapped fulfils. The coroutines hold a QPointer instead of this and
 * test it after waiting, as the coordinator may be gone by then.
 */
#include "shell/app_coordinator.h"

#include "shell/app_services.h"
#include "shell/router/app_router.h"
#include "services/processing/processing_queue_service.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "services/repositories/link_repository_impl.h"
#include "sync/sync_engine.h"
#include "l10n/app_localizations.h"
#include "services/share_intake/share_intent_diag.h"
#include "services/share_intake/share_intent_service.h"
#include "state/editor/add_link_session_notifier.h"
#include "state/account/auth_migration_observer.h"
#include "state/settings/display_preference_choice.h"
#include "state/detail/link_detail.h"
#include "state/sync_status/link_health_scheduler.h"
#include "state/settings/preference_notifiers.h"
#include "state/files/share_return_pending.h"
#include "state/settings/user_settings_notifier.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <type_traits>
#include <variant>

namespace qn {

namespace {

const QString kShareTag = QStringLiteral("ShareIntake");
const QString kAppTag = QStringLiteral("App");

// Set when the splash overlay has run; never reset, so it shows at most once per process.
bool g_splashShown = false;

// Starts with a blank so that it can be appended directly to a log message.
QString keyAndUrl(const PendingAddLinkPrefill& prefill) {
    return QStringLiteral(" key=") + prefill.identityKey() + QStringLiteral(" url=") + ShareIntentDiag::clip(prefill.url);
}

// The queue is taken by value: the coroutine's frame then keeps it alive until the run ends, even
// if the caller's pointer is gone.
QCoro::Task<> runQueueIfIdle(std::shared_ptr<ProcessingQueueService> queue) { co_await queue->triggerIfIdle(); }

// Returns at once. The run belongs to the services' task scope, not to the coordinator, so closing
// the window's objects does not end it by itself.
void startQueueIfIdle(const AppServices::Ref& root) {
    root->tasks()->spawn(runQueueIfIdle(root->processingQueueService()), kAppTag,
                         QStringLiteral("Starting the processing queue failed"));
}

} // namespace

// ---- AppCoordinator ------------------------------------------------------------------------------

AppCoordinator::AppCoordinator(AppServices& services, AppRouter* router, Options options, QObject* parent)
    : QObject(parent), m_services(services), m_router(router), m_options(std::move(options)),
      m_messenger(std::make_unique<SnackBarMessenger>(services.clock())),
      m_session(services.addLinkSession()), m_splash(!g_splashShown) {
    // Theme mode and language: applied now and at every change.
    ThemeModeNotifier* themeMode = services.themeModeNotifier();
    AppLanguageNotifier* language = services.appLanguageNotifier();
    // Options are callbacks that may be empty. An empty one gets neither the first call nor a
    // connection, so the handlers can call theirs unchecked.
    if (m_options.applyThemeMode) {
        m_options.applyThemeMode(themeMode->themeMode());
        connect(themeMode, &ThemeModeNotifier::themeModeChanged, this,
                [this, themeMode]() { m_options.applyThemeMode(themeMode->themeMode()); });
    }
    if (m_options.applyLocale) {
        m_options.applyLocale(language->locale());
        connect(language, &AppLanguageNotifier::languageChanged, this,
                [this, language]() { m_options.applyLocale(language->locale()); });
    }

    // The screens' state decides where a share lands and whether it starts private.
    services.connectCaptureState(services.screenCaptureState());
    // Share intake, and through it the database, connectivity, application mode, the processing
    // pipeline and the sync layer, come up with the first build.
    const std::shared_ptr<ShareIntentService>& share = services.shareIntentService();
    // The stream is no Qt signal and does not know this object's lifetime, so the listener checks
    // a QPointer. The connections around it end by themselves with their context object.
    QPointer<AppCoordinator> self(this);
    m_shareResults = share->resultStream().listen([self](const ShareProcessingResult& result) {
        if (self) {
            self->onShareResult(result);
        }
    });

    UserSettingsNotifier* settings = services.userSettings();
    connect(settings, &UserSettingsNotifier::stateChanged, this, &AppCoordinator::applySettings);
    connect(m_session, &AddLinkSessionNotifier::stateChanged, this, &AppCoordinator::onSessionChanged);
}

AppCoordinator::~AppCoordinator() {
    // Cancelled first, so no share result arrives while the rest is torn down.
    m_shareResults.cancel();
    // Navigation waiting for a frame gives up: the coordinator is gone.
    for (const auto& waiter : std::exchange(m_frameWaiters, {})) {
        waiter->addResult(false);
        waiter->finish();
    }
}

bool AppCoordinator::splashShown() { return g_splashShown; }

void AppCoordinator::splashCompleted() {
    // The process-wide flag keeps a later coordinator from showing the splash again. The signal is
    // sent only if this one was still showing it, so repeated calls are harmless.
    g_splashShown = true;
    if (m_splash) {
        m_splash = false;
        emit splashVisibleChanged();
    }
}

void AppCoordinator::frameSwapped() {
    // The list is emptied before anyone is woken. A woken coroutine may ask for another frame, and
    // that new waiter must stay for the next swap instead of being answered by this one.
    for (const auto& waiter : std::exchange(m_frameWaiters, {})) {
        waiter->addResult(true);
        waiter->finish();
    }
    if (m_postFrame) {
        return;
    }
    // Set before the start is tried, so the services are asked for after the first frame only,
    // even if one of them throws.
    m_postFrame = true;
    if (!m_options.startBackgroundServices) {
        return;
    }
    // After the first frame: link health, the sync engine and the sign-in observer.
    try {
        // Asking for each object is what creates it, so the results are not used. They come up in
        // this order, and an exception skips the ones behind it.
        m_services.linkHealthScheduler();
        m_services.syncEngine();
        m_services.authMigrationObserver();
    } catch (const std::exception& error) {
        // Already logged as the object that failed; the window goes on without it.
        AppLogger::error(QStringLiteral("Background services failed to start"), kAppTag, error);
    }
}

QCoro::Task<bool> AppCoordinator::nextFrame(QPointer<AppCoordinator> self) {
    if (!self) {
        co_return false;
    }
    auto waiter = std::make_shared<QPromise<bool>>();
    waiter->start();
    // Registered before the frame is requested, so a swap that comes at once still finds the
    // waiter.
    self->m_frameWaiters.push_back(waiter);
    if (self->m_options.requestFrame) {
        self->m_options.requestFrame();
    }
    QFuture<bool> drawn = waiter->future();
    const bool result = co_await drawn;
    // True means a frame was drawn and the coordinator still exists; callers may use self right
    // after it, until their next wait.
    co_return result && self;
}

AppLocalizations* AppCoordinator::localizations() const {
    return m_options.localizations ? m_options.localizations() : nullptr;
}

void AppCoordinator::spawn(QCoro::Task<> task, const QString& what) {
    m_services.tasks()->spawn(std::move(task), kAppTag, what);
}

void AppCoordinator::applySettings() {
    const auto& state = m_services.userSettings()->state();
    if (!state.hasValue() || state.isLoading() || state.hasError()) {
        return; // only values that hold data count
    }
    const UserSettingsEntity next = *state.value();
    // The first value has no predecessor, so every field is applied. Later only fields that
    // changed in the settings are: if the stored theme is dark, the local one light and only the
    // view mode changes, the local theme stays.
    const std::optional<UserSettingsEntity> previous = std::exchange(m_lastSettings, next);

    if (!previous || previous->themeMode != next.themeMode) {
        ThemeModeNotifier* themeMode = m_services.themeModeNotifier();
        const ThemeMode mode = themeModeOfSettingCode(next.themeMode);
        // Setting an equal mode is skipped, so no needless change goes out to the listeners.
        if (mode != themeMode->themeMode()) {
            themeMode->setThemeMode(mode);
        }
    }
    if (!previous || previous->viewMode != next.viewMode) {
        ViewModeNotifier* viewMode = m_services.viewModeNotifier();
        const ViewMode mode = viewModeOfSettingCode(next.viewMode);
        if (mode != viewMode->mode()) {
            viewMode->setMode(mode);
        }
    }
    // A remote "system" never overrides the local choice.
    if ((!previous || previous->language != next.language) && next.language != u"system") {
        AppLanguageNotifier* language = m_services.appLanguageNotifier();
        const AppLanguage chosen = appLanguageFromCode(next.language);
        if (chosen != language->language()) {
            language->setLanguage(chosen);
        }
    }
}

PendingAddLinkPrefill AppCoordinator::prefillFromShare(const ShareOpenPrefillDialog& share) {
    PendingAddLinkPrefill prefill;
    prefill.url = share.url;
    prefill.title = share.title;
    prefill.description = share.description;
    // A share without a source type is labelled as coming from the share intake.
    prefill.sourceType = share.sourceType ? share.sourceType : std::optional<QString>(QStringLiteral("share_intent"));
    prefill.mediaPath = share.localFilePath;
    // The prefill owns the media file exactly when the share brought one, so path and ownership
    // always agree.
    prefill.ownsMediaFile = share.localFilePath.has_value();
    return prefill;
}

// English texts for the time before the localizations are there. None means that this kind of
// result has no snackbar.
std::optional<QString> AppCoordinator::fallbackSnackText(const ShareProcessingResult& result) {
    return std::visit(
        [](const auto& r) -> std::optional<QString> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ShareInvalidPayload>) {
                return QStringLiteral("Invalid share: ") + r.reason;
            } else if constexpr (std::is_same_v<R, ShareError>) {
                return QStringLiteral("Error: ") + r.message;
            } else if constexpr (std::is_same_v<R, ShareUnsupportedType>) {
                return QStringLiteral("Unsupported content type");
            } else if constexpr (std::is_same_v<R, ShareTooLarge>) {
                return QStringLiteral("File too large");
            } else if constexpr (std::is_same_v<R, ShareDuplicate>) {
                return QStringLiteral("Already saved: ") + r.existingLinkTitle + QStringLiteral(" \u2014 tap to re-process");
            } else if constexpr (std::is_same_v<R, ShareSaved>) {
                return QStringLiteral("Saved \"") + r.title + QLatin1Char('"');
            } else {
                return std::nullopt;
            }
        },
        result);
}

bool AppCoordinator::isOnLinkAdd(const QString& location) {
    // The character after "/link/new" must be the end, "?" or "/": "/link/new?x=1" counts,
    // "/link/newest" does not.
    return location == u"/link/new" || location.startsWith(u"/link/new?") || location.startsWith(u"/link/new/");
}

bool AppCoordinator::isOnLinkEditor(const QString& location) {
    // Covers adding and editing: "/link/42/edit" counts, the detail page "/link/42" does not.
    return isOnLinkAdd(location) || (location.endsWith(u"/edit") && location.contains(u"/link/"));
}

void AppCoordinator::showSnack(const QString& text) { m_messenger->show({text, {}, {}, SnackBarMessenger::kDefaultDuration}); }

void AppCoordinator::showDuplicateSnackbar(AppLocalizations* messages, const QString& linkId, const QString& title) {
    // The action runs later, on a tap, so it holds a QPointer and its own copy of the link id.
    QPointer<AppCoordinator> self(this);
    SnackBarMessenger::SnackBar bar;
    bar.text = messages->duplicateDialogContent(title);
    bar.actionLabel = messages->duplicateDialogReprocess();
    bar.action = [self, linkId]() {
        if (self) {
            self->spawn(reprocessFromShare(self, linkId), QStringLiteral("Reprocess from share failed"));
        }
    };
    bar.duration = std::chrono::seconds(8);
    m_messenger->show(std::move(bar));
}

void AppCoordinator::onShareResult(const ShareProcessingResult& result) {
    // Handled before the localizations are looked up, since opening the editor does not depend on
    // them.
    if (const auto* open = std::get_if<ShareOpenPrefillDialog>(&result)) {
        const PendingAddLinkPrefill prefill = prefillFromShare(*open);
        AppLogger::log(QStringLiteral("intake ShareOpenPrefillDialog") + keyAndUrl(prefill), kShareTag);
        // Marked before the session is asked, so the mark is in place whichever outcome follows.
        m_services.shareReturnPending()->markForEditor(prefill.identityKey());
        // Four outcomes: the editor opens through onSessionChanged, the share waits behind an open
        // editor and the user is told, a repeated share is only logged, or an editor without
        // changes gives way to the new share.
        switch (m_session->request(prefill)) {
        case AddLinkIntakeOutcome::opened:
            break; // the session listener opens the editor
        case AddLinkIntakeOutcome::queued:
            if (AppLocalizations* messages = localizations()) {
                showSnack(messages->shareAddLinkBusySnackbar());
            } else {
                showSnack(QStringLiteral(
                    "Save or cancel the open Add Link dialog first. The shared link will open next."));
            }
            break;
        case AddLinkIntakeOutcome::ignoredDuplicate:
            AppLogger::log(QStringLiteral("Ignoring duplicate share prefill: ") + prefill.identityKey(), kShareTag);
            break;
        case AddLinkIntakeOutcome::replaceUnchanged:
            spawn(replaceUnchangedEditor(QPointer<AppCoordinator>(this), prefill),
                  QStringLiteral("Replacing the unchanged editor failed"));
            break;
        }
        return;
    }

    AppLocalizations* messages = localizations();
    if (!messages) {
        AppLogger::log(QStringLiteral("Localizations not yet available, building fallback snackbar"), kAppTag);
        if (const std::optional<QString> text = fallbackSnackText(result)) {
            showSnack(*text);
        }
        return;
    }
    // The visitor handles each kind at compile time. Kinds without a branch show nothing; the
    // editor prefill has already returned above.
    std::visit(
        [this, messages](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ShareInvalidPayload>) {
                showSnack(messages->shareInvalidPayloadSnackbar(r.reason));
            } else if constexpr (std::is_same_v<R, ShareError>) {
                showSnack(messages->shareErrorSnackbar(r.message));
            } else if constexpr (std::is_same_v<R, ShareUnsupportedType>) {
                showSnack(messages->shareUnsupportedTypeSnackbar());
            } else if constexpr (std::is_same_v<R, ShareTooLarge>) {
                showSnack(messages->shareTooLargeSnackbar());
            } else if constexpr (std::is_same_v<R, ShareDuplicate>) {
                showDuplicateSnackbar(messages, r.existingLinkId, r.existingLinkTitle);
            } else if constexpr (std::is_same_v<R, ShareSaved>) {
                showSnack(messages->shareSavedSnackbar(r.title));
                // A saved share also marks the pending return and offers AI consent if the user
                // has not decided yet. The offer runs as its own task, so the snackbar does not
                // wait for an answer.
                m_services.shareReturnPending()->mark();
                spawn(offerAiConsentAfterShare(QPointer<AppCoordinator>(this)), QStringLiteral("Offering AI consent failed"));
            }
        },
        result);
}

void AppCoordinator::onSessionChanged(const AddLinkSessionState& previous, const AddLinkSessionState& current) {
    if (!current.isNavigating || !current.active) {
        return;
    }
    // Session changes that keep navigating to the same key are ignored, so one prefill opens one
    // editor. A to A does nothing, A to B opens B, and A again after navigation has ended opens A
    // once more.
    if (previous.isNavigating && previous.active && previous.active->identityKey() == current.active->identityKey()) {
        return;
    }
    spawn(openAddLinkOnce(QPointer<AppCoordinator>(this), *current.active), QStringLiteral("Opening the editor failed"));
}

QCoro::Task<> AppCoordinator::openAddLinkOnce(QPointer<AppCoordinator> self, PendingAddLinkPrefill prefill) {
    // One frame is awaited before the location is read, then self and router are checked. Nothing
    // below waits again, so the plain pointers taken from self stay valid to the end.
    if (!co_await nextFrame(self) || !self->m_router) {
        co_return;
    }
    AppRouter* router = self->m_router;
    AddLinkSessionNotifier* session = self->m_session;
    if (isOnLinkAdd(router->location())) {
        AppLogger::log(QStringLiteral("nav SKIP_PUSH still_on_link_add") + keyAndUrl(prefill) +
                           QStringLiteral(" STALE_FORM_RISK=true"),
                       kShareTag);
        // The editor on screen was opened for this very prefill, or for another one that it has
        // not claimed yet (the home screen pushes it directly): then this prefill waits for that
        // editor to go instead of vanishing under it.
        const QVariant extra = router->current().extra;
        // The stored type is compared first, because value() on another type would yield a default
        // prefill instead of an error.
        const bool same = extra.metaType() == QMetaType::fromType<PendingAddLinkPrefill>() &&
                          extra.value<PendingAddLinkPrefill>().identityKey() == prefill.identityKey();
        if (!same) {
            // Deferring gives the prefill back to the session's waiting state. The return then
            // skips confirmOpened, which would claim an editor that shows something else.
            session->deferActive();
            if (AppLocalizations* messages = self->localizations()) {
                self->showSnack(messages->shareAddLinkBusySnackbar());
            } else {
                self->showSnack(QStringLiteral(
                    "Save or cancel the open Add Link dialog first. The shared link will open next."));
            }
            co_return;
        }
    } else {
        AppLogger::log(QStringLiteral("nav PUSH linkAdd") + keyAndUrl(prefill), kShareTag);
        router->push(QStringLiteral("/link/new"), QVariant::fromValue(prefill));
    }
    // Reached after a push, and also when the editor on screen already carries this prefill; both
    // count as opened.
    session->confirmOpened();
}

QCoro::Task<> AppCoordinator::replaceUnchangedEditor(QPointer<AppCoordinator> self, PendingAddLinkPrefill prefill) {
    if (!self) {
        co_return;
    }
    AppLogger::log(QStringLiteral("nav REPLACE_UNCHANGED") + keyAndUrl(prefill), kShareTag);
    AddLinkSessionNotifier* session = self->m_session;
    // The session gives up its active prefill before the page is popped, so the old share is no
    // longer the active one while its editor closes.
    session->abandonActive();
    // The location is checked because the user may have left the editor already; a blind pop would
    // then close another page.
    if (self->m_router && isOnLinkEditor(self->m_router->location())) {
        self->m_router->pop();
    }
    // The page may need several frames to go, so the session is asked after each one. The limit
    // keeps an editor that never reports its closing from blocking this task forever; the request
    // is then made anyway.
    for (int frame = 0; frame < kReplaceFrameLimit && session->editorOpen(); ++frame) {
        if (!co_await nextFrame(self)) {
            co_return;
        }
    }
    const AddLinkIntakeOutcome outcome = session->request(prefill);
    // On opened, the session's change leads to onSessionChanged and on to the push. Other outcomes
    // are logged here and not tried again.
    if (outcome != AddLinkIntakeOutcome::opened) {
        AppLogger::log(QStringLiteral("nav REPLACE_UNCHANGED follow-up=") + AddLinkSessionNotifier::qualifiedName(outcome),
                       kShareTag);
    }
}

QCoro::Task<bool> AppCoordinator::ensureAiConsent(QPointer<AppCoordinator> self) {
    if (!self) {
        co_return false;
    }
    // A given answer is final here: granted and denied return without asking. Only an open
    // question reaches the callback, and without a callback it counts as no.
    switch (self->m_services.aiConsentNotifier()->status()) {
    case AiConsentStatus::granted:
        co_return true;
    case AiConsentStatus::denied:
        co_return false;
    case AiConsentStatus::notAsked:
        break;
    }
    if (!self->m_options.askAiConsent) {
        co_return false;
    }
    // The user may take long to answer, and self is not tested afterwards. Callers must check it
    // themselves before they use it.
    const bool granted = co_await self->m_options.askAiConsent();
    co_return granted;
}

QCoro::Task<> AppCoordinator::reprocessFromShare(QPointer<AppCoordinator> self, QString linkId) {
    if (!co_await ensureAiConsent(self) || !self) {
        co_return;
    }
    // The reference to the services is taken while self is known to live. From here the work runs
    // on root, so the rerun is stored and started even if the coordinator goes away meanwhile.
    const AppServices::Ref root = self->m_services.ref();
    try {
        const std::shared_ptr<LinkRepositoryImpl> links = root->linkRepository();
        const std::optional<LinkEntity> entry = co_await links->getLinkById(linkId, root->ownerUserId());
        // The link may have been deleted while the snackbar was showing; then there is nothing to
        // do.
        if (!entry) {
            co_return;
        }
        // The order matters: the rerun is stored first, then the detail view's cached state is
        // dropped so that it reads the new entry, then the queue starts and finds it.
        co_await links->askRerun(reprocessCopy(*entry, root->clock()->now()));
        root->linkDetails()->invalidate(linkId);
        // The queue's run goes on by itself (it may take minutes); the entry is queued now.
        startQueueIfIdle(root);
        // Only the message needs the coordinator, so its absence drops the snackbar and nothing
        // else.
        if (self) {
            AppLocalizations* messages = self->localizations();
            self->showSnack(messages ? messages->detailReProcessSuccess() : QStringLiteral("Entry queued for re-processing"));
        }
    } catch (const OperationCancelled&) {
        // Cancellation is passed on, so the task ends as cancelled and is not logged as a failure.
        // Other exceptions stop here.
        throw;
    } catch (...) {
        AppLogger::error(QStringLiteral("Reprocess from share failed"), kAppTag, std::current_exception());
    }
}

QCoro::Task<> AppCoordinator::offerAiConsentAfterShare(QPointer<AppCoordinator> self) {
    // Only an open question is put to the user. With a decision already made, a save neither asks
    // again nor starts the queue from here.
    if (!self || self->m_services.aiConsentNotifier()->status() != AiConsentStatus::notAsked) {
        co_return;
    }
    const AppServices::Ref root = self->m_services.ref();
    // Consent just given starts the queue, so the entry saved moments ago need not wait for
    // another trigger.
    if (co_await ensureAiConsent(self) && self) {
        startQueueIfIdle(root);
    }
}

} // namespace qn

// Share intake: the one service that turns items the host program hands over into entries, built
// with the callbacks through which it asks the state layer who owns a share, where it lands,
// whether it starts private and whether the editor opens.

#include "shell/services_wiring.h"

#include "backend/network/network_access.h"
#include "services/processing/entry_creation_service.h"
#include "core/utils/task_scope.h"
#include "core/utils/web_page_title.h"
#include "core/utils/web_url_policy.h"
#include "services/repositories/link_repository_impl.h"
#include "core/domain/repositories/sync_repository.h"
#include "core/domain/usecases/capture_privacy.h"
#include "services/files/local_file_service.h"
#include "services/share_intake/share_intent_service.h"
#include "services/share_intake/share_intent_source.h"
#include "state/settings/preference_notifiers.h"

#include <type_traits>
#include <variant>

namespace qn {

namespace {

// Assembles the intake the first time shareIntentService() is asked for: the channel, the
// callbacks and a log of the results, together with a release step that ends the log and disposes
// the service. The callbacks read the root's state when they run, not when they are made, so a
// CaptureState connected later counts from the next share on. Page titles take a separate path
// through publicPageTitleFetch(), which the link editor uses too; it refers to the network access
// weakly, so the fetch function does not keep it alive between calls.
const QString kAppServicesShareTag = QStringLiteral("ShareIntentProvider");
// The log text in waitForAuth() spells this number out, so the two have to change together.
constexpr std::chrono::seconds kAuthWait{10};

// Without a host program (the library on its own, tests) nothing is ever shared.
class SilentShareIntakeChannel final : public ShareIntakeChannel {
public:
    // Whatever method is asked for, the answer is an absent value, not an exception, so the intake
    // needs no special case for running without a host.
    QCoro::Task<std::optional<QString>> invokeMethod(QString) override { co_return std::nullopt; }
    Stream<std::optional<QString>> events() override { return m_events->stream(); }

private:
    // Nothing in this class adds to the controller, so listeners can subscribe as usual but
    // receive no events.
    std::shared_ptr<StreamController<std::optional<QString>>> m_events =
        std::make_shared<StreamController<std::optional<QString>>>();
};

// Shares wait for the sign-in state (at most 10 s) so they are saved for the right user; a slow
// start only delays them.
QCoro::Task<> waitForAuth(AppServices::Ref root) {
    // A false answer is only logged. The coroutine returns normally in both cases, so the share
    // goes on with whatever owner ownerUserId() gives when it is asked.
    const bool settled = co_await root->waitForStart(kAuthWait);
    if (!settled) {
        AppLogger::log(QStringLiteral("Processing share before auth settled: the sign-in state is not known after "
                                      "10 s"),
                       kAppServicesShareTag);
    }
}

// Both arguments are taken by value because the coroutine may be suspended long after the callback
// that started it has returned. The answer of the push is dropped here, whereas pushLink() in the
// editor's wiring passes it on.
QCoro::Task<> pushShared(AppServices::Ref root, QString linkId) {
    const std::shared_ptr<SyncRepository> repository = root->syncRepository();
    co_await repository->pushLinkToRemoteIfOnline(std::move(linkId));
}

// "Share result: <kind> — <what happened>".
QString shareResultLogLine(const ShareProcessingResult& result) {
    // The lambda names its return type so that each branch yields the same pair. A ShareTooLarge
    // with sizeBytes 2048, for example, becomes "Share result: ShareTooLarge — Too large: 2048
    // bytes".
    const auto [kind, description] = std::visit(
        [](const auto& r) -> std::pair<QString, QString> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ShareSaved>) {
                return {QStringLiteral("ShareSaved"), QStringLiteral("Saved \"") + r.title + QLatin1Char('"')};
            } else if constexpr (std::is_same_v<R, ShareDuplicate>) {
                // A duplicate without a URL is logged with nothing after the colon.
                return {QStringLiteral("ShareDuplicate"), QStringLiteral("Duplicate URL: ") + r.sharedUrl.value_or(QString())};
            } else if constexpr (std::is_same_v<R, ShareOpenPrefillDialog>) {
                if (r.url && !r.url->isEmpty()) {
                    return {QStringLiteral("ShareOpenPrefillDialog"), QStringLiteral("Open Add link (prefilled): ") + *r.url};
                }
                // Reached when the URL is absent or empty. If there is no file either, the text
                // ends in "attachment=)".
                return {QStringLiteral("ShareOpenPrefillDialog"),
                        QStringLiteral("Open Add link (prefilled; attachment=") + r.localFilePath.value_or(QString()) +
                            QLatin1Char(')')};
            } else if constexpr (std::is_same_v<R, ShareTooLarge>) {
                return {QStringLiteral("ShareTooLarge"), QStringLiteral("Too large: %1 bytes").arg(r.sizeBytes)};
            } else if constexpr (std::is_same_v<R, ShareInvalidPayload>) {
                return {QStringLiteral("ShareInvalidPayload"), QStringLiteral("Invalid payload: ") + r.reason};
            } else if constexpr (std::is_same_v<R, ShareUnsupportedType>) {
                return {QStringLiteral("ShareUnsupportedType"), QStringLiteral("Unsupported content type")};
            } else if constexpr (std::is_same_v<R, ShareEmpty>) {
                return {QStringLiteral("ShareEmpty"), QStringLiteral("Empty payload")};
            } else {
                // The last branch takes each alternative not named above and reads its message
                // member, so a new result type without that member fails to compile until it gets
                // a branch of its own.
                return {QStringLiteral("ShareError"), QStringLiteral("Error: ") + r.message};
            }
        },
        result);
    return QStringLiteral("Share result: ") + kind + QStringLiteral(" \u2014 ") + description;
}

} // namespace

// Replaces the whole state at once. It may be called before or after the service is built, and a
// member left empty brings the matching fallback in shareIntentService() back into use.
void AppServices::connectCaptureState(CaptureState state) { m_capture = std::move(state); }

// The first call does real work: it builds the service, initializes it and starts logging its
// results. Later calls return the same kept pointer.
const std::shared_ptr<ShareIntentService>& AppServices::shareIntentService() {
    return onFirstUse(m_share, "share intake", [&] {
        AppLogger::log(QStringLiteral("Creating ShareIntentService (provider rebuild \u2014 listen again)"), kAppServicesShareTag);
        AppLogger::log(QStringLiteral("Creating ShareIntentService"), kAppServicesShareTag);
        const std::shared_ptr<LinkRepositoryImpl> links = linkRepository();
        const std::shared_ptr<EntryCreationService> entryCreation = entryCreationService();
        const Ref root = ref();

        ShareIntentService::Callbacks callbacks;
        callbacks.onEntryCreated = [entryCreation](QString linkId) {
            return entryCreation->onEntryCreated(std::move(linkId));
        };
        callbacks.pushToRemote = [root](QString linkId) { return pushShared(root, std::move(linkId)); };
        // Asked for on each call, so a sign-in between building the service and receiving a share
        // is taken into account.
        callbacks.ownerUserId = [root]() { return root->ownerUserId(); };
        // Until the workspace state is connected a share lands in the personal workspace, as it does
        // while that state has not loaded.
        callbacks.saveWorkspaceId = [root]() {
            const CaptureState& capture = root->m_capture;
            return capture.saveWorkspaceId ? capture.saveWorkspaceId() : root->ownerUserId();
        };
        // Until the synchronised settings are loaded: files start private, links do not.
        callbacks.initialIsPrivateFor = [root](const QString& sourceType) {
            // Each function of the state is tested on its own, so a state with only the workspace
            // function set still uses the default below for privacy.
            const CaptureState& capture = root->m_capture;
            return capture.initialIsPrivateFor ? capture.initialIsPrivateFor(sourceType)
                                               : CapturePrivacy::initialIsPrivateFor(sourceType, true, false);
        };
        callbacks.shouldShowDialog = [root]() {
            // The order of the two tests matters: without preferences the dialog is shown and the
            // notifier is not asked for at all.
            return !root->preferences() || root->shareBehaviourNotifier()->showsDialog();
        };
        callbacks.waitForAuth = [root]() { return waitForAuth(root); };
        // Passing *this is enough here, because the returned function keeps its own copies of what
        // it needs and no reference to the root.
        callbacks.fetchPageTitle = publicPageTitleFetch(*this);

        auto source = std::make_shared<ChannelShareIntentSource>(
            m_config.shareChannel ? m_config.shareChannel : std::make_shared<SilentShareIntakeChannel>());
        auto service = std::make_shared<ShareIntentService>(
            links, std::make_shared<LocalFileService>(documentsFolderOf(m_config.documentsFolder)), std::move(source),
            m_clock, m_tasks, std::move(callbacks), m_config.appIdentifier);
        service->initialize();
        AppLogger::log(QStringLiteral("ShareIntentService initialized"), kAppServicesShareTag);
        // Held through a shared pointer so that the release step below can cancel this very
        // subscription.
        auto results = std::make_shared<StreamSubscription>(service->resultStream().listen(
            [](const ShareProcessingResult& result) { AppLogger::log(shareResultLogLine(result), kAppServicesShareTag); }));
        // The release step uses a plain pointer and so does not keep the service alive itself. It
        // has to run while the shared pointer returned beside it is still held.
        ShareIntentService* raw = service.get();
        return WithRelease<std::shared_ptr<ShareIntentService>>{service, [results, raw]() {
                                                                    AppLogger::log(QStringLiteral("Disposing ShareIntentService (provider dispose)"), kAppServicesShareTag);
                                                                    AppLogger::log(QStringLiteral("Disposing ShareIntentService"), kAppServicesShareTag);
                                                                    // The log is detached first, so nothing the service
                                                                    // emits while it is being disposed reaches it.
                                                                    results->cancel();
                                                                    raw->dispose();
                                                                }};
    });
}

namespace {
// A coroutine of its own, not a coroutine lambda: the fetch holds its arguments in its own frame
// whatever becomes of the function object that started it.
QCoro::Task<std::optional<QString>> publicPageTitle(std::weak_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                                    std::function<bool(const QString&)> refuseHost, QString url) {
    // The strong pointer stays in the coroutine's frame across the fetch, so the manager taken
    // from it below remains usable until the page has been read. If the network access is already
    // gone, the caller gets no title and no request is made.
    const std::shared_ptr<NetworkAccess> access = network.lock();
    if (!access) {
        co_return std::nullopt;
    }
    WebPageTitleFetchOptions options;
    options.clock = std::move(clock);
    options.network = access->manager();
    options.refuseHost = std::move(refuseHost);
    co_return co_await fetchWebPageTitle(std::move(url), std::move(options));
}
} // namespace

std::function<QCoro::Task<std::optional<QString>>(QString)> publicPageTitleFetch(const AppServices& root) {
    // A predicate from the configuration replaces the default test and is not combined with it, so
    // it has to refuse non-public hosts itself if they are to stay refused.
    std::function<bool(const QString&)> refuseHost = root.config().refusePageTitleHost;
    if (!refuseHost) {
        refuseHost = [](const QString& host) { return isNonPublicHost(host); };
    }
    // The function can be called repeatedly: each call copies the clock and the predicate into a
    // new coroutine. One kept beyond the life of the network access simply yields no title.
    return [network = std::weak_ptr<NetworkAccess>(root.network()), clock = root.clock(), refuseHost](QString url) {
        return publicPageTitle(network, clock, refuseHost, std::move(url));
    };
}

} // namespace qn

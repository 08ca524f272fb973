#pragma once

#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/stream.h"
#include "core/domain/usecases/create_link_from_share.h"
#include "services/share_intake/share_data_parser.h"
#include "services/share_intake/share_intent_listener.h"
#include "services/share_intake/share_processing_result.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class LinkRepository;
class LocalFileService;

// What the clipboard prompt asks to save.
struct SharePrefillSaveRequest {
    QString url;
    bool isPrivate = false;
    std::optional<QString> workspaceId;
    // Only written to the log: the entry is saved as a clipboard capture.
    QString sourceType;
};

// Turns items shared into the application into entries, or into a request to open the link editor
// prefilled with them, and publishes one ShareProcessingResult per item. Also saves an address the
// user accepted from the clipboard prompt. Create with std::make_shared; runs on the UI thread.
class ShareIntentService : public std::enable_shared_from_this<ShareIntentService> {
public:
    // Documents up to 25 MiB, any other file up to 10 MiB.
    static constexpr qint64 kMaxDocumentBytes = 26'214'400;
    static constexpr qint64 kMaxFileBytes = 10'485'760;

    struct Callbacks {
        CreateLinkFromShare::EntryCreatedHook onEntryCreated;
        CreateLinkFromShare::PushCallback pushToRemote;
        // The user who owns new entries (the guest id when nobody is signed in).
        std::function<QString()> ownerUserId;
        // The workspace shared items are saved into.
        std::function<QString()> saveWorkspaceId;
        // The initial private flag for a source type.
        std::function<bool(const QString& sourceType)> initialIsPrivateFor;
        // True when the user wants the editor to open for a share.
        std::function<bool()> shouldShowDialog;
        // Completes when the sign-in state is known; never fails.
        std::function<QCoro::Task<>()> waitForAuth;
        // The title of the web page at an address, absent when there is none; never fails.
        std::function<QCoro::Task<std::optional<QString>>(QString url)> fetchPageTitle;
    };

    ShareIntentService(std::shared_ptr<LinkRepository> links, std::shared_ptr<LocalFileService> files,
                       std::shared_ptr<ShareIntentSource> source, std::shared_ptr<Clock> clock,
                       std::shared_ptr<TaskScope> tasks, Callbacks callbacks, QString appIdentifier);
    ~ShareIntentService();

    // Starts the listener (cold start and live stream). Subscribe to resultStream right after.
    void initialize();
    // Results are not buffered: one published while nobody listens is lost.
    Stream<ShareProcessingResult> resultStream() const;
    // Saves an address at once and publishes the outcome; failures of the save propagate.
    QCoro::Task<> saveFromPrefill(SharePrefillSaveRequest request);
    // Stops the listener and closes the result stream.
    void dispose();

    // The processing of one usable item of a batch; publishes one result. Failures other than the
    // handled ones propagate.
    QCoro::Task<> processSharedFile(SharedMediaFile item);

    // "Screenshot", "WhatsApp", "Photo" … by the image's file name; "Shared image" otherwise.
    static QString extractSourceFromFilename(const std::optional<QString>& path);

private:
    QCoro::Task<> processParsedData(ParsedShareData data);
    QCoro::Task<> emitPrefill(ParsedShareData data, bool sizeUnknown);
    QCoro::Task<> saveDirect(ParsedShareData data, std::optional<QString> hash, bool sizeUnknown);
    QCoro::Task<std::optional<QString>> saveImageLocally(QString path, bool sizeUnknown);
    QCoro::Task<std::optional<QString>> saveDocumentLocally(QString path, bool sizeUnknown);
    QCoro::Task<std::optional<LinkEntity>> findExistingByHash(std::optional<QString> hash);
    // Absent when the file passes; the result to publish when it is too large. The flag tells
    // whether the size could be read at all.
    std::optional<ShareTooLarge> checkSharedFileSize(const ParsedShareData& data, bool* sizeUnknown) const;
    QString fallbackTitle(const ParsedShareData& data) const;
    void emitResult(const ShareProcessingResult& result);

    std::shared_ptr<LinkRepository> m_links;
    std::shared_ptr<LocalFileService> m_files;
    std::shared_ptr<ShareIntentSource> m_source;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    Callbacks m_callbacks;
    QString m_appIdentifier;
    std::shared_ptr<StreamController<ShareProcessingResult>> m_results;
    CreateLinkFromShare m_createLink;
    std::shared_ptr<ShareIntentListener> m_listener;
};

// Leaves the application so the user is back where the share came from. On the desktop the
// application's window is minimised.
void returnToSharingApp();

} // namespace qn

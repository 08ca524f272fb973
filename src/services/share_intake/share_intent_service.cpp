/*
 * Turns shared items into saved links or prefilled dialogs and reports the outcome as a result on
 * a stream. Items come in through the listener set up by initialize and run through parsing, a
 * size check and hashing. Then either emitPrefill offers the content for editing or saveDirect
 * stores it at once. saveFromPrefill is a separate entry for a web address that was already
 * offered, and shares the link creation step and the result stream. An unreadable file size is
 * carried along as a flag, so that the later copy gets a byte limit instead. initialize needs the
 * object to be owned by a shared_ptr already.
 */
#include "services/share_intake/share_intent_service.h"

#include "core/utils/app_logger.h"
#include "core/utils/content_hash_generator.h"
#include "core/utils/run_in_pool.h"
#include "core/utils/web_url_policy.h"
#include "core/domain/repositories/link_repository.h"
#include "services/files/file_system_exception.h"
#include "services/files/local_file_service.h"
#include "services/share_intake/share_intent_diag.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>
#include <QWindow>

namespace qn {

namespace {

const QString kShareIntentServiceTag = ShareIntentDiag::kDefaultTag;
// Last resort for a title, used when neither the shared data nor the host of its address yields
// one.
const QString kSharedContent = QStringLiteral("Shared content");

QString trimmedOrEmpty(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// Turns an empty text into a missing value, so that the optional prefill fields are either absent
// or hold real text.
std::optional<QString> shareIntentServiceNonEmpty(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// The host as it is shown: a title made from it names the host the address opens.
QString hostOf(const QString& url) { return webUrlDisplayHost(QUrl(url.trimmed())); }

// Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text comes back. For
// "/a/b.pdf" the slash is at 2 and the result is "b.pdf". A path that ends in a slash gives an
// empty text.
QString shareIntentServiceLastSegment(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// An address that cannot be hashed is not an error here: the item goes on without a hash.
std::optional<QString> shareIntentServiceHashOfUrl(const QString& url) {
    try {
        return ContentHashGenerator::hashUrl(url);
    } catch (const UrlFormatException&) {
        return std::nullopt;
    }
}

// The same two limits are handed to the copy in saveImageLocally and saveDocumentLocally when the
// size is unknown, so a change here has to be matched there.
qint64 sizeLimitFor(SharedContentType type) {
    return isDocument(type) ? ShareIntentService::kMaxDocumentBytes : ShareIntentService::kMaxFileBytes;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Longer values in the raw dump are cut to this head: a shared text can be megabytes of private
// writing, and the log needs only to tell what arrived.
constexpr qsizetype kShareRawLogHeadChars = 40;

QString shareRawLogValue(const QString& value) {
    if (value.size() <= kShareRawLogHeadChars) {
        return value;
    }
    // One character more than the limit is kept, so the cutting helper still sees a text that is
    // too long, while the rest of a huge text never reaches it.
    QString head = cutWithEllipsis(value.left(kShareRawLogHeadChars + 1), kShareRawLogHeadChars);
    // Line breaks become spaces so that a value stays on one line of the dump.
    for (QChar& c : head) {
        if (c == u'\n' || c == u'\r') {
            c = u' ';
        }
    }
    // The count is that of the full value, not of the head: a text of 5000 characters ends in
    // "(5000 chars)".
    return head + QStringLiteral(" (%1 chars)").arg(value.size());
}

// The item as its raw dump may show it: its kind whole, each long text as its size and a head.
SharedMediaFile shareItemForRawLog(const SharedMediaFile& item) {
    SharedMediaFile shown = item;
    shown.path = shareRawLogValue(item.path);
    if (item.message) {
        shown.message = shareRawLogValue(*item.message);
    }
    if (item.thumbnail) {
        shown.thumbnail = shareRawLogValue(*item.thumbnail);
    }
    return shown;
}

void logTooLarge(qint64 size, qint64 limit) {
    ShareIntentDiag::log(QStringLiteral("Shared file too large: %1 bytes (max %2)").arg(size).arg(limit));
}

} // namespace

// m_createLink is built from the members, because the parameters have been moved from by then.
// Members are initialised in the order of their declaration, so m_links, m_callbacks, m_clock and
// m_tasks must stay declared before it.
ShareIntentService::ShareIntentService(std::shared_ptr<LinkRepository> links, std::shared_ptr<LocalFileService> files,
                                       std::shared_ptr<ShareIntentSource> source, std::shared_ptr<Clock> clock,
                                       std::shared_ptr<TaskScope> tasks, Callbacks callbacks, QString appIdentifier)
    : m_links(std::move(links)), m_files(std::move(files)), m_source(std::move(source)),
      m_clock(requireClock(clock, "ShareIntentService")), m_tasks(std::move(tasks)),
      m_callbacks(std::move(callbacks)), m_appIdentifier(std::move(appIdentifier)),
      m_results(std::make_shared<StreamController<ShareProcessingResult>>()),
      m_createLink(m_links, m_callbacks.pushToRemote, m_callbacks.onEntryCreated, m_clock, m_tasks) {}

// Stops the listener even if dispose was never called. There is no listener when initialize never
// ran.
ShareIntentService::~ShareIntentService() {
    if (m_listener) {
        m_listener->dispose();
    }
}

// Works once per object: dispose leaves m_listener set, so a later call returns at once and does
// not start listening again.
void ShareIntentService::initialize() {
    if (m_listener) {
        return;
    }
    // The callbacks hold weak pointers because the service owns the listener and the listener owns
    // the callbacks. Strong ones would form a cycle and neither object would ever be freed. The
    // weak pointer is also expired while the constructor runs, which is why this setup cannot move
    // there.
    std::weak_ptr<ShareIntentService> weakSelf = weak_from_this();
    if (weakSelf.expired()) {
        throw std::logic_error("ShareIntentService must be owned by a shared_ptr");
    }
    std::weak_ptr<StreamController<ShareProcessingResult>> weakResults = m_results;
    ShareIntentListener::Options options;
    options.appIdentifier = m_appIdentifier;
    m_listener = std::make_shared<ShareIntentListener>(
        m_source,
        [weakResults](const ShareProcessingResult& result) {
            // A result that arrives after the stream controller is gone is dropped.
            if (const auto results = weakResults.lock()) {
                results->add(result);
            }
        },
        [weakSelf](SharedMediaFile item) -> QCoro::Task<> {
            // Kept alive for the item: an item already started is finished.
            if (const auto self = weakSelf.lock()) {
                co_await self->processSharedFile(std::move(item));
            }
        },
        m_callbacks.waitForAuth, m_clock, m_tasks, std::move(options));
    m_listener->initialize();
}

Stream<ShareProcessingResult> ShareIntentService::resultStream() const { return m_results->stream(); }

void ShareIntentService::dispose() {
    if (m_listener) {
        m_listener->dispose();
    }
    m_results->close();
}

void ShareIntentService::emitResult(const ShareProcessingResult& result) { m_results->add(result); }

// Runs one item from raw data to its result. Each path that ends without an escaping exception
// emits exactly one result, either here or in the method it hands over to, so a new early return
// has to emit one too.
QCoro::Task<> ShareIntentService::processSharedFile(SharedMediaFile item) {
    // Holds the service across the suspension points below; without it the last outside owner
    // could let go during an await and the members would be gone on resumption.
    const auto keepAlive = shared_from_this();
    // Built off the caller's thread: even cutting a text of many megabytes takes copies of it.
    const QString rawDump =
        co_await runInPool([item] { return ShareDataParser::buildRawDump(shareItemForRawLog(item)); });
    ShareIntentDiag::log(QStringLiteral("RAW SHARE INTENT DATA"), rawDump);
    // A shared text can be megabytes long: it is read off the UI thread.
    const ParseResult result = co_await runInPool([item] { return ShareDataParser::parse(item); });
    // Nothing usable was found, so the item ends here, with separate results for an unsupported
    // kind and for an empty payload.
    if (const auto* skipped = std::get_if<ParseSkipped>(&result)) {
        const bool unsupported = skipped->reason == ParseSkipReason::unsupported;
        ShareIntentDiag::log(QStringLiteral("Skipped share payload: ") +
                             (unsupported ? QStringLiteral("unsupported") : QStringLiteral("empty")));
        if (unsupported) {
            emitResult(ShareUnsupportedType{});
        } else {
            emitResult(ShareEmpty{});
        }
        co_return;
    }
    ParsedShareData data = std::get<ParseSuccess>(result).data;
    ShareIntentDiag::log(QStringLiteral("Parse success: contentType=%1 url=%2 title=%3 text=%4")
                             .arg(toString(data.contentType), ShareIntentDiag::clip(data.url),
                                  ShareIntentDiag::clip(data.title, 60), ShareIntentDiag::clip(data.text, 60)));
    // Covers both the prefill and the direct path, since the copy in either can run into its byte
    // limit. The two local save methods let this one exception through for that reason.
    try {
        co_await processParsedData(std::move(data));
    } catch (const FileTooLargeException& tooLarge) {
        // The size could not be read beforehand; the copy counted the bytes and stopped.
        logTooLarge(tooLarge.bytesSeen(), tooLarge.limit());
        emitResult(ShareTooLarge{tooLarge.bytesSeen()});
    }
}

// Returns a result only for a file known to be over its limit; a file of exactly the limit passes.
// When the size cannot be read the file is not refused: sizeUnknown is set, and the caller must
// pass it on so that the copy is limited. Data without a file path passes with the flag false.
std::optional<ShareTooLarge> ShareIntentService::checkSharedFileSize(const ParsedShareData& data,
                                                                    bool* sizeUnknown) const {
    *sizeUnknown = false;
    if (!data.filePath) {
        return std::nullopt;
    }
    const qint64 limit = sizeLimitFor(data.contentType);
    try {
        const qint64 size = LocalFileService::fileLength(*data.filePath);
        if (size > limit) {
            logTooLarge(size, limit);
            return ShareTooLarge{size};
        }
    } catch (const FileSystemException& error) {
        AppLogger::error(QStringLiteral("Could not check shared file size"), kShareIntentServiceTag, error);
        *sizeUnknown = true;
    }
    return std::nullopt;
}

// Picks between the dialog and the direct save. The size check comes first, so an oversized file
// is neither hashed nor copied.
QCoro::Task<> ShareIntentService::processParsedData(ParsedShareData data) {
    bool sizeUnknown = false;
    if (auto tooLarge = checkSharedFileSize(data, &sizeUnknown)) {
        emitResult(*tooLarge);
        co_return;
    }

    // The address wins over the file when both are present. Plain text without either keeps an
    // empty hash.
    std::optional<QString> hash;
    if (data.url) {
        hash = shareIntentServiceHashOfUrl(*data.url);
        ShareIntentDiag::log(QStringLiteral("URL content hash: ") + hash.value_or(QStringLiteral("null")));
    } else if (data.filePath) {
        // A file whose size cannot be read may never end (a device, a pipe): it is not read whole
        // for a hash, only copied up to its limit.
        if (!sizeUnknown) {
            hash = co_await ContentHashGenerator::hashFile(*data.filePath);
        }
        ShareIntentDiag::log(QStringLiteral("File content hash: ") + hash.value_or(QStringLiteral("null")));
    }

    bool prefill = false;
    // The callback is optional, and without it everything is saved directly. Even when it asks for
    // the dialog, an address or file item whose url or path is blank goes to saveDirect. Because
    // of this check emitPrefill may dereference filePath for images and documents without testing
    // it.
    if (m_callbacks.shouldShowDialog && m_callbacks.shouldShowDialog()) {
        switch (data.contentType) {
        case SharedContentType::text:
            prefill = true;
            break;
        case SharedContentType::url:
        case SharedContentType::videoLink:
            prefill = !trimmedOrEmpty(data.url).isEmpty();
            break;
        default:
            prefill = !trimmedOrEmpty(data.filePath).isEmpty();
            break;
        }
    }
    if (!prefill) {
        co_await saveDirect(std::move(data), std::move(hash), sizeUnknown);
        co_return;
    }

    // In the dialog path the lookup has to happen here, before emitPrefill copies a file into
    // local storage. The direct path needs no such step, as m_createLink.call reports duplicates
    // itself.
    if (const auto existing = co_await findExistingByHash(hash)) {
        ShareIntentDiag::log(QStringLiteral("Duplicate found by hash: %1 (%2)").arg(existing->id, existing->title));
        emitResult(ShareDuplicate{existing->id, existing->title, data.url});
        co_return;
    }
    co_await emitPrefill(std::move(data), sizeUnknown);
}

// ownerUserId and saveWorkspaceId are called without a test, here and in saveDirect, so both must
// be set, unlike the callbacks that are checked before use.
QCoro::Task<std::optional<LinkEntity>> ShareIntentService::findExistingByHash(std::optional<QString> hash) {
    return m_createLink.findDuplicate(std::move(hash), m_callbacks.ownerUserId(), m_callbacks.saveWorkspaceId());
}

// Fills the dialog's fields by content type. For images and documents the file is copied first, so
// the dialog gets the path of the stored copy and not of the shared source. If the copy fails an
// error is emitted and no dialog is offered.
QCoro::Task<> ShareIntentService::emitPrefill(ParsedShareData data, bool sizeUnknown) {
    ShareOpenPrefillDialog prefill;
    switch (data.contentType) {
    case SharedContentType::url:
    case SharedContentType::videoLink: {
        const QString url = trimmedOrEmpty(data.url);
        QString title = trimmedOrEmpty(data.title);
        // The title falls back in steps: the shared title, then the host of the address, then the
        // fixed text. A blank title with an address on example.com gives the host as the title.
        if (title.isEmpty()) {
            title = hostOf(url);
        }
        if (title.isEmpty()) {
            title = kSharedContent;
        }
        prefill.url = shareIntentServiceNonEmpty(url);
        prefill.title = title;
        prefill.description = shareIntentServiceNonEmpty(trimmedOrEmpty(data.text));
        ShareIntentDiag::log(QStringLiteral("emit ShareOpenPrefillDialog url=%1 title=%2").arg(url, title));
        break;
    }
    case SharedContentType::text:
        prefill.title = shareIntentServiceNonEmpty(trimmedOrEmpty(data.title));
        prefill.description = shareIntentServiceNonEmpty(trimmedOrEmpty(data.text));
        break;
    case SharedContentType::image: {
        bool unknown = false;
        // Time has passed since the first check, as hashing and the duplicate lookup were awaited,
        // so the image is measured again right before it is copied.
        if (auto tooLarge = checkSharedFileSize(data, &unknown)) {
            emitResult(*tooLarge);
            co_return;
        }
        // The copy gets its byte limit if the size was unreadable at either of the two checks.
        const auto stored = co_await saveImageLocally(*data.filePath, sizeUnknown || unknown);
        if (!stored) {
            emitResult(ShareError::processing());
            co_return;
        }
        QString title = trimmedOrEmpty(data.title);
        prefill.title = title.isEmpty() ? fallbackTitle(data) : title;
        prefill.description = shareIntentServiceNonEmpty(trimmedOrEmpty(data.text));
        prefill.localFilePath = stored;
        prefill.sourceType = QStringLiteral("image");
        break;
    }
    // Reached by the types not listed above, which are handled as documents and need a file path.
    default: {
        const auto stored = co_await saveDocumentLocally(*data.filePath, sizeUnknown);
        if (!stored) {
            emitResult(ShareError::document());
            co_return;
        }
        QString title = trimmedOrEmpty(data.title);
        // The file name stands in for a missing title: "/tmp/report.pdf" is offered as
        // "report.pdf".
        prefill.title = shareIntentServiceNonEmpty(title.isEmpty() ? shareIntentServiceLastSegment(*data.filePath) : title);
        prefill.description = shareIntentServiceNonEmpty(trimmedOrEmpty(data.text));
        prefill.localFilePath = stored;
        prefill.sourceType = documentSourceType(data.contentType);
        break;
    }
    }
    emitResult(prefill);
}

// Stores the item without asking. A file is copied first because the link request carries the path
// of the copy; a failed copy ends the item with an error and creates no link.
QCoro::Task<> ShareIntentService::saveDirect(ParsedShareData data, std::optional<QString> hash, bool sizeUnknown) {
    // Stays as it is for addresses and texts, and also for an image or document that came without
    // a path, which is then saved with no local media. The value also decides the initial privacy
    // further down, so it has to be final before the request is filled.
    QString sourceType = QStringLiteral("share_intent");
    std::optional<QString> stored;
    if (data.contentType == SharedContentType::image && data.filePath) {
        ShareIntentDiag::log(QStringLiteral("Image size OK — saving locally…"));
        stored = co_await saveImageLocally(*data.filePath, sizeUnknown);
        if (!stored) {
            AppLogger::error(QStringLiteral("Image save returned null"), kShareIntentServiceTag);
            emitResult(ShareError::processing());
            co_return;
        }
        sourceType = QStringLiteral("image");
    } else if (isDocument(data.contentType) && data.filePath) {
        ShareIntentDiag::log(QStringLiteral("Document share — saving: ") + *data.filePath);
        stored = co_await saveDocumentLocally(*data.filePath, sizeUnknown);
        if (!stored) {
            emitResult(ShareError::document());
            co_return;
        }
        sourceType = documentSourceType(data.contentType);
    }

    QString title = data.title.value_or(QString());
    // Only a missing title is replaced, first by the host and then by what fallbackTitle finds for
    // the content type.
    if (title.isEmpty() && data.url) {
        title = hostOf(*data.url);
    }
    if (title.isEmpty()) {
        title = fallbackTitle(data);
    }
    const QString description = trimmedOrEmpty(data.text);
    ShareIntentDiag::log(QStringLiteral("Built description (%1 chars)").arg(description.size()));

    CreateLinkFromShareRequest request;
    request.userId = m_callbacks.ownerUserId();
    request.workspaceId = m_callbacks.saveWorkspaceId();
    request.url = data.url;
    request.title = title;
    request.description = description;
    request.sourceType = sourceType;
    request.localMediaPath = stored;
    request.contentHash = hash;
    // Without the callback a directly saved link is not private.
    request.isPrivate = m_callbacks.initialIsPrivateFor ? m_callbacks.initialIsPrivateFor(sourceType) : false;

    // The call either saves the link or returns the existing one, so the variant holds one of two
    // types and std::get below is valid once the duplicate case has returned.
    const CreateLinkFromShareResult result = co_await m_createLink.call(request);
    if (const auto* duplicate = std::get_if<CreateLinkDuplicate>(&result)) {
        ShareIntentDiag::log(
            QStringLiteral("Duplicate found by hash: %1 (%2)").arg(duplicate->existing.id, duplicate->existing.title));
        emitResult(ShareDuplicate{duplicate->existing.id, duplicate->existing.title, data.url});
        co_return;
    }
    const auto& saved = std::get<CreateLinkSaved>(result);
    ShareIntentDiag::log(QStringLiteral("Saving link: id=%1, title=\"%2\", url=%3, hash=%4")
                             .arg(saved.id, saved.title, data.url.value_or(QStringLiteral("null")),
                                  hash.value_or(QStringLiteral("null"))));
    ShareIntentDiag::log(QStringLiteral("Link saved successfully"));
    emitResult(ShareSaved{saved.title});
}

// Returns the stored path, or nothing when the copy failed. Callers turn the missing value into an
// error result, so this method only logs and emits nothing itself.
QCoro::Task<std::optional<QString>> ShareIntentService::saveImageLocally(QString path, bool sizeUnknown) {
    const QFileInfo source(path);
    // A source that does not exist is logged with size -1, which sets it apart from an empty file
    // with size 0.
    ShareIntentDiag::log(QStringLiteral("Saving image: source=%1, exists=%2, size=%3")
                             .arg(path, boolText(source.exists()))
                             .arg(source.exists() ? source.size() : -1));
    try {
        // The limit is passed only when the size could not be measured; otherwise
        // checkSharedFileSize has already compared it.
        const QString stored = co_await m_files->saveImage(
            path, sizeUnknown ? std::optional<qint64>(kMaxFileBytes) : std::nullopt);
        ShareIntentDiag::log(QStringLiteral("Image saved: ") + stored);
        co_return stored;
    } catch (const FileTooLargeException&) {
        // Passed on so that processSharedFile can report the item as too large. Swallowed here, it
        // would reach the user as a general processing error. The handler has to stay ahead of the
        // broader one below.
        throw;
    } catch (const FileSystemException& error) {
        AppLogger::error(QStringLiteral("Image save failed"), kShareIntentServiceTag, error);
    }
    co_return std::nullopt;
}

// Works like saveImageLocally, but with the document limit, and it also hands over the file name
// taken from the path.
QCoro::Task<std::optional<QString>> ShareIntentService::saveDocumentLocally(QString path, bool sizeUnknown) {
    try {
        co_return co_await m_files->saveDocument(path, shareIntentServiceLastSegment(path),
                                                 sizeUnknown ? std::optional<qint64>(kMaxDocumentBytes) : std::nullopt);
    } catch (const FileTooLargeException&) {
        throw;
    } catch (const FileSystemException& error) {
        AppLogger::error(QStringLiteral("Document save failed"), kShareIntentServiceTag, error);
    }
    co_return std::nullopt;
}

// Tries the host first, whatever the content type, then a label with the time for images, then the
// file name for documents. The fixed text is left for the rest, such as plain text without a
// title.
QString ShareIntentService::fallbackTitle(const ParsedShareData& data) const {
    if (data.url) {
        const QString host = hostOf(*data.url);
        if (!host.isEmpty()) {
            return host;
        }
    }
    if (data.contentType == SharedContentType::image) {
        // The time is that of the save, in local time, not that of the picture. A file
        // "Screenshot_1.png" handled on 5 March 2024 at 14:07 becomes "Screenshot 2024-03-05
        // 14:07".
        const QDateTime local = m_clock->now().toLocalTime();
        return extractSourceFromFilename(data.filePath) + QLatin1Char(' ') + QString::number(local.date().year()) +
               local.toString(QStringLiteral("-MM-dd HH:mm"));
    }
    if (isDocument(data.contentType) && data.filePath) {
        return shareIntentServiceLastSegment(*data.filePath);
    }
    return kSharedContent;
}

// Guesses a label from the file name alone, ignoring the folders. Known words are looked for
// first, then a leading word, and "Shared image" is the answer when both fail or the path is
// missing.
QString ShareIntentService::extractSourceFromFilename(const std::optional<QString>& path) {
    static const QString kGeneric = QStringLiteral("Shared image");
    if (!path || path->isEmpty()) {
        return kGeneric;
    }
    // The order decides when several words fit, as the first hit wins. "Screenshot_WhatsApp.png"
    // gives "Screenshot", and "instagram_img_5.jpg" gives "Instagram" because the app names stand
    // before the general camera words. Keys must be in lower case, since they are compared with
    // the lowered name.
    static const std::pair<const char*, const char*> kLabels[] = {
        {"screenshot", "Screenshot"}, {"whatsapp", "WhatsApp"},   {"instagram", "Instagram"}, {"facebook", "Facebook"},
        {"telegram", "Telegram"},     {"signal", "Signal"},       {"twitter", "Twitter"},     {"snapchat", "Snapchat"},
        {"messenger", "Messenger"},   {"viber", "Viber"},         {"discord", "Discord"},     {"slack", "Slack"},
        {"reddit", "Reddit"},         {"pinterest", "Pinterest"}, {"tiktok", "TikTok"},       {"img_", "Photo"},
        {"dscn", "Photo"},            {"dcim", "Photo"},          {"photo", "Photo"},         {"camera", "Photo"},
    };
    const QString name = shareIntentServiceLastSegment(*path);
    const QString lower = name.toLower();
    for (const auto& [key, label] : kLabels) {
        if (lower.contains(QLatin1String(key))) {
            return QString::fromLatin1(label);
        }
    }
    // Takes letters at the very start, but only if an underscore, hyphen, space or digit follows.
    // "holiday.png" does not match because a dot comes next.
    static const QRegularExpression leadingWord(QStringLiteral(R"(^([a-zA-Z]+)[_\-\s\d])"));
    const QRegularExpressionMatch match = leadingWord.match(name);
    // Words of one or two letters are passed over: "ab_1.png" ends as "Shared image", while
    // "pixel_12.jpg" gives "Pixel". The match runs on the original name, so capitals inside the
    // word survive and "myCam_1.jpg" gives "MyCam".
    if (match.hasMatch() && match.capturedLength(1) >= 3) {
        const QString letters = match.captured(1);
        return letters.left(1).toUpper() + letters.mid(1);
    }
    return kGeneric;
}

// Saves an address that was already offered. The user's choices of workspace and privacy come from
// the request, not from the callbacks that saveDirect asks. No file is involved, so no size check
// or copy takes place.
QCoro::Task<> ShareIntentService::saveFromPrefill(SharePrefillSaveRequest request) {
    const auto keepAlive = shared_from_this();
    const QString url = request.url.trimmed();
    ShareIntentDiag::log(QStringLiteral("saveFromPrefill url=%1 sourceType=%2 private=%3")
                             .arg(url, request.sourceType, boolText(request.isPrivate)));
    // Only a web address is saved as one: the offer came from the clipboard, which anyone can fill.
    if (url.isEmpty() || !isSafeWebUrl(url)) {
        emitResult(ShareError::processing());
        co_return;
    }
    const std::optional<QString> hash = shareIntentServiceHashOfUrl(url);
    std::optional<QString> fetched;
    // Fetching the page title is optional and can take time, which is one reason for keepAlive
    // above. A missing or blank answer falls back to the host and then to the fixed text.
    if (m_callbacks.fetchPageTitle) {
        fetched = co_await m_callbacks.fetchPageTitle(url);
    }
    QString title = trimmedOrEmpty(fetched);
    if (title.isEmpty()) {
        title = hostOf(url);
    }
    if (title.isEmpty()) {
        title = kSharedContent;
    }

    CreateLinkFromShareRequest create;
    create.userId = m_callbacks.ownerUserId();
    create.workspaceId = request.workspaceId;
    create.url = url;
    create.title = title;
    // Stored as a fixed value; the source type in the request is only logged.
    create.sourceType = QStringLiteral("clipboard");
    create.contentHash = hash;
    create.isPrivate = request.isPrivate;
    const CreateLinkFromShareResult result = co_await m_createLink.call(create);
    if (const auto* duplicate = std::get_if<CreateLinkDuplicate>(&result)) {
        emitResult(ShareDuplicate{duplicate->existing.id, duplicate->existing.title, url});
        co_return;
    }
    const auto& saved = std::get<CreateLinkSaved>(result);
    ShareIntentDiag::log(QStringLiteral("Prefill save: id=%1, title=\"%2\", url=%3, private=%4")
                             .arg(saved.id, saved.title, url, boolText(request.isPrivate)));
    emitResult(ShareSaved{saved.title});
}

// Minimises the window that has the focus, which leaves the application running. Without a focused
// window nothing happens.
void returnToSharingApp() {
    if (QWindow* window = QGuiApplication::focusWindow()) {
        window->showMinimized();
    }
}

} // namespace qn

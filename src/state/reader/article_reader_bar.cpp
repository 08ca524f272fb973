/*
 * Reads an article aloud, either chunk by chunk through the device's speech engine or as one
 * cloud-made audio file through a player. Starting loads the entry if needed, makes the script and
 * its chunks, and then lets startPlayback() choose the route from the preferences. On the device
 * route each completed chunk starts the next; on the cloud route a cached file is played or a new
 * one fetched. The work runs in coroutines that can outlive the bar, so they check a QPointer to
 * it after waiting. Cloud steps also compare their session number with m_session, which a new
 * playback, a stop or a close raises to make older work give up.
 */
#include "state/reader/article_reader_bar.h"

#include "backend/network/preferences_store.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/errors/transport_error.h"
#include "core/utils/clock.h"
#include "core/utils/run_in_pool.h"
#include "core/utils/task_scope.h"
#include "services/speech/article_reader_script.h"
#include "services/speech/audio_player.h"
#include "services/speech/cloud_speech_cache.h"
#include "services/speech/speech_engine.h"
#include "services/speech/tts_preferences.h"

#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>

namespace qn {

namespace {

Q_LOGGING_CATEGORY(lcReader, "qn.reader")

// Texts longer than this (description and summary together) have their script made on the pool.
constexpr qsizetype kReaderBarInlineScript = 50000;

// Takes its arguments by value because they must live in the coroutine's frame across the wait;
// references could dangle.
QCoro::Task<QString> requestSpeechUrl(
    std::function<QCoro::Task<Json>(QString, std::shared_ptr<CancelToken>, QString, QString)> post, QString linkId,
    std::shared_ptr<CancelToken> token, QString locale, QString source) {
    const Json answer = co_await post(std::move(linkId), std::move(token), std::move(locale), std::move(source));
    QString address;
    if (answer.is_object()) {
        const auto found = answer.find("signed_url");
        if (found != answer.end() && found->is_string()) {
            address = QString::fromStdString(found->get<std::string>());
        }
    }
    // An answer that is no object, lacks "signed_url", or holds a non-string or empty one all end
    // here as one failure.
    if (address.isEmpty()) {
        throw QuorvelinApiException(QStringLiteral("empty speech url"), 502);
    }
    co_return address;
}

// Cancelling can surface as a transport error of kind Cancel or as OperationCancelled. Both count,
// so that playCloud() does not show a deliberate stop as a failure.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        return e.kind() == TransportErrorKind::Cancel;
    } catch (const OperationCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Stops both sources, waiting for each; either may go meanwhile.
QCoro::Task<> stopEngineAndPlayer(QPointer<SpeechEngine> engine, QPointer<AudioPlayer> player) {
    if (engine) {
        co_await engine->stop();
    }
    if (player) {
        co_await player->stop();
    }
}

// Tests for the key, not for a non-empty value: an override holding an empty string does replace
// the entry's text, while an absent key leaves it alone.
void applyOverrides(LinkEntity& link, const QVariantMap& overrides) {
    if (overrides.contains(QStringLiteral("title"))) {
        link.title = overrides.value(QStringLiteral("title")).toString();
    }
    if (overrides.contains(QStringLiteral("description"))) {
        link.description = overrides.value(QStringLiteral("description")).toString();
    }
    if (overrides.contains(QStringLiteral("contentSummary"))) {
        link.contentSummary = overrides.value(QStringLiteral("contentSummary")).toString();
    }
}

} // namespace

ArticleReaderBar::ArticleReaderBar(Inputs inputs, ArticleReaderDeps deps, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_deps(std::move(deps)) {
    // Checked once here so the other methods can call these without testing them. loadLink is not
    // in the list, and startAsync() tests it before use.
    if (!m_deps.preferences || !m_deps.speechFiles || !m_deps.tasks || !m_deps.makeEngine || !m_deps.makePlayer ||
        !m_deps.isGuest || !m_deps.interfaceLocale || !m_deps.postLinkSpeech) {
        throw std::invalid_argument("ArticleReaderBar needs all of its collaborators");
    }
    m_engine = m_deps.makeEngine();
    connect(m_engine.get(), &SpeechEngine::completed, this, &ArticleReaderBar::onChunkDone);
    // The overrides go onto the bar's own copy of the entry. Without an entry here, startAsync()
    // loads one and applies them then.
    if (m_inputs.link) {
        m_link = m_inputs.link;
        applyOverrides(*m_link, m_inputs.overrides);
    }
}

ArticleReaderBar::~ArticleReaderBar() {
    ++m_session;
    // The player is a child of the bar, but is deleted here, while the bar's members still exist,
    // instead of later by QObject's own clean-up. Disconnecting first keeps its last signals out
    // of a bar that is being destroyed.
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
        delete m_player.data();
    }
    // Told to stop, not waited for.
    disconnect(m_engine.get(), nullptr, this, nullptr);
    // An exception leaving a destructor would end the program, so one thrown by the stop call is
    // dropped.
    try {
        QCoro::Task<> stopping = m_engine->stop();
        Q_UNUSED(stopping);
    } catch (...) {
    }
}

void ArticleReaderBar::spawn(QCoro::Task<> task, const char* what) {
    m_deps.tasks->spawn(std::move(task), QStringLiteral("ArticleReaderBar"), QString::fromLatin1(what));
}

QString ArticleReaderBar::title() const { return m_link ? m_link->title : QString(); }
QString ArticleReaderBar::url() const { return m_link ? m_link->url.value_or(QString()) : QString(); }

QString ArticleReaderBar::speedLabel() const { return ttsSpeedLabel(m_speed); }

bool ArticleReaderBar::slowerEnabled() const { return m_speed > kTtsSpeedSteps.front(); }

bool ArticleReaderBar::fasterEnabled() const { return m_speed < kTtsSpeedSteps.back(); }

// Off while a notice shows, whether preparing or failed, and while a reading is running. Otherwise
// there must be something to continue: a cloud reading or at least one chunk.
bool ArticleReaderBar::continueEnabled() const {
    if (m_notice != CloudNotice::None) {
        return false;
    }
    if (m_playing && !m_paused) {
        return false;
    }
    return m_cloudMode || !m_chunks.isEmpty();
}

QString ArticleReaderBar::cloudNoticeName() const {
    switch (m_notice) {
    case CloudNotice::Preparing:
        return QStringLiteral("preparing");
    case CloudNotice::Failed:
        return QStringLiteral("failed");
    case CloudNotice::None:
        break;
    }
    return QStringLiteral("none");
}

QString ArticleReaderBar::interfaceTag() const { return ttsLocaleTag(m_deps.interfaceLocale()); }

QString ArticleReaderBar::speechLocale() const {
    // The script's own locale wins. Without one the language is worked out from the text, which is
    // made from the entry on the spot if startAsync() has not stored a script yet, with the
    // interface language passed along.
    const QString primary = ttsPrimaryLanguage(m_speechLocale);
    if (!primary.isEmpty()) {
        return primary;
    }
    const QString script = m_script ? m_script->text : m_link ? articleReaderScript(*m_link).value_or(QString()) : QString();
    return speechLanguageOf(script, ttsPrimaryLanguage(interfaceTag()));
}

QString ArticleReaderBar::apiSource() const { return articleApiSource(m_inputs.source); }

TtsPreferences ArticleReaderBar::readPreferences() const {
    try {
        return readTtsPreferences(*m_deps.preferences);
    } catch (const std::exception& e) {
        // A preference of the wrong kind must not stop the reading: the defaults apply.
        qCWarning(lcReader) << "Read-aloud preferences unreadable, defaults apply:" << e.what();
        return TtsPreferences{};
    }
}

// The bar is the context object of the queued call, so the call is dropped if the bar is deleted
// before the event loop gets to it.
void ArticleReaderBar::start() {
    // After the bar's first frame: from the event loop, not from inside its creation.
    QMetaObject::invokeMethod(
        this, [this]() { spawn(startAsync(), "start reading"); }, Qt::QueuedConnection);
}
void ArticleReaderBar::stop() { spawn(stopAsync(), "stop"); }
void ArticleReaderBar::pause() { spawn(pauseAsync(), "pause"); }
void ArticleReaderBar::continuePlayback() { spawn(continueAsync(), "continue"); }
void ArticleReaderBar::endRead() { spawn(endReadAsync(), "end read"); }
void ArticleReaderBar::slower() { spawn(bumpSpeed(-1), "slower"); }
void ArticleReaderBar::faster() { spawn(bumpSpeed(+1), "faster"); }

QCoro::Task<> ArticleReaderBar::startAsync() {
    if (m_started) {
        co_return;
    }
    // Set before the first wait, so a second call made while the entry is loading returns at once.
    m_started = true;
    QPointer<ArticleReaderBar> self(this);
    if (!m_link) {
        std::optional<LinkEntity> read;
        if (m_deps.loadLink) {
            read = co_await m_deps.loadLink(m_inputs.linkId);
        }
        if (!self) {
            co_return;
        }
        if (!read) {
            qCWarning(lcReader) << "No entry to read aloud";
            co_return;
        }
        applyOverrides(*read, m_inputs.overrides);
        m_link = std::move(read);
    }
    const QString fallback =
        m_inputs.fallbackLocale.isEmpty() ? ttsPrimaryLanguage(interfaceTag()) : m_inputs.fallbackLocale;
    // Captures copies and not the bar, because it may run on a pool thread while the bar is
    // changed or deleted.
    auto make = [link = *m_link, fallback, source = m_inputs.source, overlay = m_inputs.overlayLocale] {
        ReaderScript made;
        made.text = articleReaderScript(link).value_or(QString());
        made.locale = articleSpeechLocale(fallback, link, source, overlay);
        made.chunks = splitSpeechChunks(made.text);
        made.fingerprint = speechCacheFingerprint(link, made.text);
        return made;
    };
    // A body of megabytes takes seconds to make plain and cut: not on the UI thread. A short one
    // is made at once, without waiting for the pool.
    const qsizetype length =
        m_link->description.value_or(QString()).size() + m_link->contentSummary.value_or(QString()).size();
    // The limit itself stays inline: a description of 30000 characters with a summary of 20000 is
    // made here, and one character more sends the work to the pool.
    ReaderScript script = length > kReaderBarInlineScript ? co_await runInPool(std::move(make)) : make();
    if (!self) {
        co_return;
    }
    // The locale and chunks are copied out before the script is moved into m_script on the last
    // line; moving first would leave them empty.
    m_speechLocale = script.locale;
    m_chunks = script.chunks;
    m_script = std::move(script);
    // The speed first, so the bar shows it before anything is spoken.
    m_speed = readPreferences().speed;
    emit changed();
    co_await startPlayback();
}

QCoro::Task<> ArticleReaderBar::startPlayback() {
    QPointer<ArticleReaderBar> self(this);
    // Raising the number makes any earlier cloud reading stale, and playCloud() gets the new one
    // to compare with after its waits.
    const int session = ++m_session;
    const TtsPreferences prefs = readPreferences();
    if (!self || m_session != session) {
        co_return;
    }
    m_speed = prefs.speed;
    emit changed();
    // A guest whose preference is the cloud engine falls through to the device route.
    if (prefs.engine == QLatin1String(kTtsEngineCloud) && !m_deps.isGuest()) {
        co_await playCloud(session);
        co_return;
    }
    m_cloudMode = false;
    setCloudNotice(CloudNotice::None);
    co_await speakFrom(0);
}

QCoro::Task<> ArticleReaderBar::speakFrom(int index) {
    QPointer<ArticleReaderBar> self(this);
    // An empty chunk list ends here even for index 0, before the reading is marked as playing.
    if (index < 0 || index >= m_chunks.size()) {
        co_return;
    }
    m_index = index;
    m_paused = false;
    m_playing = true;
    // Makes onChunkDone() ignore a completion signal caused by stopping the previous chunk, which
    // would otherwise skip ahead.
    m_preparingChunk = true;
    emit changed();
    const QString interfaceLocale = interfaceTag();
    const TtsPreferences prefs = readPreferences();
    m_speed = prefs.speed;
    QPointer<SpeechEngine> engine(m_engine.get());
    const QString chunk = m_chunks.at(index);
    try {
        co_await engine->stop();
        // The engine belongs to the bar, so this check also guards the use of the engine below.
        if (!self) {
            co_return;
        }
        const QString language = prefs.language.isEmpty() ? interfaceLocale : prefs.language;
        // The stored voice is passed only when the device engine is the chosen one. A guest with
        // the cloud preference gets here too, and then goes without a voice.
        const QString voice = prefs.engine == QLatin1String(kTtsEngineDevice) ? prefs.voice : QString();
        co_await applyDeviceTts(engine.data(), language, voice, m_speed, chunk);
        if (!self) {
            co_return;
        }
        // Cleared before speaking, so that the completion of this chunk counts and starts the
        // next.
        m_preparingChunk = false;
        co_await engine->speak(chunk);
    } catch (...) {
        if (!self) {
            co_return;
        }
        // An engine that cannot speak leaves the reading idle rather than looking busy for ever.
        qCWarning(lcReader) << "The speech engine failed:" << describe(std::current_exception());
        m_preparingChunk = false;
        m_playing = false;
        m_index = 0;
    }
    if (!self) {
        co_return;
    }
    emit changed();
}

void ArticleReaderBar::onChunkDone() {
    // Completions count only for a running device reading; pausing, stopping or preparing a chunk
    // may also make the engine finish.
    if (m_paused || m_preparingChunk || m_cloudMode) {
        return;
    }
    // With three chunks, completions at index 0 and 1 start chunks 1 and 2. At index 2 the test 3
    // < 3 fails and the reading goes idle, back at the first chunk.
    if (m_index + 1 < m_chunks.size()) {
        spawn(speakFrom(m_index + 1), "speak next chunk");
        return;
    }
    m_playing = false;
    m_index = 0;
    emit changed();
}

QCoro::Task<> ArticleReaderBar::playCloud(int session) {
    QPointer<ArticleReaderBar> self(this);
    // The entry, the cache and the key parts are held in locals, so the waits below do not depend
    // on the bar still existing. m_link must be set, which both ways into startPlayback() see to.
    const LinkEntity link = *m_link;
    // Kept in a member as well, so stopCloudFetch() can name the file being fetched.
    m_cloudFingerprint = m_script ? m_script->fingerprint
                                  : speechCacheFingerprint(link, articleReaderScript(link).value_or(QString()));
    const QString fingerprint = m_cloudFingerprint;
    const QString locale = speechLocale();
    const QString source = apiSource();
    const std::shared_ptr<SpeechFileCache> cache = m_deps.speechFiles;
    const std::optional<QString> ready = co_await cache->readySpeechFile(fingerprint, link.id, locale, source);
    if (!self || m_session != session) {
        co_return;
    }
    if (ready) {
        try {
            co_await playSource(*ready, session);
        } catch (...) {
            // A cached file that will not play leaves the reading idle, without a notice.
            qCWarning(lcReader) << "The cached speech file did not play:" << describe(std::current_exception());
        }
        co_return;
    }
    const auto token = std::make_shared<CancelToken>();
    // stopCloudFetch() cancels through this member, while the coroutine holds its own reference to
    // the same token.
    m_cloudCancel = token;
    setCloudNotice(CloudNotice::Preparing);
    const auto post = m_deps.postLinkSpeech;
    const QString linkId = link.id;
    SpeechFileCache::RequestUrl requestUrl = [post, linkId, token, locale, source]() {
        return requestSpeechUrl(post, linkId, token, locale, source);
    };
    std::exception_ptr failure;
    try {
        const QString path =
            co_await cache->fetchSpeechFile(token, fingerprint, linkId, locale, std::move(requestUrl), source);
        // Whoever cancelled or replaced this fetch looks after the notice, so it is left alone
        // here.
        if (!self || m_session != session || token->isCancelled()) {
            co_return;
        }
        co_await playSource(path, session);
    } catch (...) {
        failure = std::current_exception();
    }
    // The bar is tested before its session is read, since it may be gone. A stale or cancelled
    // fetch ends quietly; any other failure, including a fetched file that will not play, shows
    // the notice.
    if (!failure || !self || m_session != session || isCancellation(failure)) {
        co_return;
    }
    qCWarning(lcReader) << "The cloud reading failed:" << describe(failure);
    setCloudNotice(CloudNotice::Failed);
}

QCoro::Task<> ArticleReaderBar::playSource(QString source, int session) {
    QPointer<ArticleReaderBar> self(this);
    // The player is made on the first cloud reading and reused afterwards. Release and setParent
    // hand its ownership to the bar, and the signal is connected just this once, so later readings
    // add no second handler.
    if (!m_player) {
        std::unique_ptr<AudioPlayer> made = m_deps.makePlayer();
        m_player = made.release();
        m_player->setParent(this);
        m_lastPlayerState.reset();
        connect(m_player, &AudioPlayer::processingStateChanged, this, [this](AudioProcessingState state) {
            // Only changes go on.
            if (m_lastPlayerState == state) {
                return;
            }
            m_lastPlayerState = state;
            onCloudState(state);
        });
    }
    QPointer<AudioPlayer> player = m_player;
    // The prefix also matches https addresses; everything else is opened as a local file.
    if (source.startsWith(QStringLiteral("http"))) {
        co_await player->openUrl(source);
    } else {
        co_await player->openFile(source);
    }
    // The player is tested too, because it can be gone after the wait, and a newer session may
    // want it for another source.
    if (!self || m_session != session || !player) {
        co_return;
    }
    // Applied after opening and before play(), so the sound begins at the chosen speed.
    co_await player->setSpeed(m_speed);
    if (!self || m_session != session || !player) {
        co_return;
    }
    // Set before play(), since onCloudState() ignores a completion outside cloud mode.
    m_cloudMode = true;
    setCloudNotice(CloudNotice::None);
    m_paused = false;
    m_playing = true;
    player->play();
    emit changed();
}

void ArticleReaderBar::onCloudState(AudioProcessingState state) {
    if (m_paused || !m_cloudMode || state != AudioProcessingState::completed) {
        return;
    }
    m_playing = false;
    m_index = 0;
    emit changed();
}

void ArticleReaderBar::setCloudNotice(CloudNotice notice) {
    // cloudPreparingChanged marks only the crossing into or out of Preparing: None to Preparing
    // sends true, Preparing to Failed sends false, and Failed to None sends nothing. The general
    // changed signal goes out each time.
    const bool wasPreparing = m_notice == CloudNotice::Preparing;
    m_notice = notice;
    const bool preparing = notice == CloudNotice::Preparing;
    if (wasPreparing != preparing) {
        emit cloudPreparingChanged(preparing);
    }
    emit changed();
}

void ArticleReaderBar::stopCloudFetch() {
    // The token stops this bar's request, and the cache is told separately which file is no longer
    // wanted. The fingerprint is empty until a cloud reading has been tried, and then there is
    // nothing to name.
    if (m_cloudCancel) {
        m_cloudCancel->cancel();
    }
    if (!m_cloudFingerprint.isEmpty() && m_link) {
        m_deps.speechFiles->cancelSpeechFile(m_cloudFingerprint, m_link->id, speechLocale(), apiSource());
    }
}

QCoro::Task<> ArticleReaderBar::pauseAsync() {
    QPointer<ArticleReaderBar> self(this);
    // Set before the engine is asked, so a chunk that completes meanwhile does not start the next
    // one. m_playing stays as it is, which lets continueAsync() tell a paused cloud reading from a
    // finished one.
    m_paused = true;
    emit changed();
    if (!m_cloudMode || !m_player) {
        QPointer<SpeechEngine> engine(m_engine.get());
        // C++ does not allow co_await inside a catch block, so the failure is noted and acted on
        // afterwards: an engine that cannot pause is stopped instead.
        bool failed = false;
        try {
            co_await engine->pause();
        } catch (...) {
            failed = true;
        }
        if (failed && engine) {
            try {
                co_await engine->stop();
            } catch (...) {
            }
        }
    } else {
        QPointer<AudioPlayer> player = m_player;
        co_await player->pause();
    }
    if (self) {
        emit changed();
    }
}

QCoro::Task<> ArticleReaderBar::continueAsync() {
    // Only a paused cloud reading resumes where it was. Anything else goes through
    // startPlayback(), where the device route begins again at the first chunk.
    if (m_cloudMode && m_player && m_paused && m_playing) {
        m_paused = false;
        m_player->play();
        emit changed();
        co_return;
    }
    if (!m_link) {
        co_return;
    }
    co_await startPlayback();
}

QCoro::Task<> ArticleReaderBar::stopAsync() {
    QPointer<ArticleReaderBar> self(this);
    // The session and flags change before the wait, so a cloud step that wakes meanwhile gives up
    // and a completion caused by stopping the engine is ignored.
    ++m_session;
    m_paused = true;
    m_playing = false;
    stopCloudFetch();
    setCloudNotice(CloudNotice::None);
    m_index = 0;
    co_await stopEngineAndPlayer(m_engine.get(), m_player);
    if (self) {
        emit changed();
    }
}

QCoro::Task<> ArticleReaderBar::endReadAsync() {
    QPointer<ArticleReaderBar> self(this);
    ++m_session;
    stopCloudFetch();
    setCloudNotice(CloudNotice::None);
    co_await stopEngineAndPlayer(m_engine.get(), m_player);
    // The close request goes out only after both sources have stopped, and not at all if the bar
    // went away during the wait.
    if (self) {
        emit closeRequested();
    }
}

QCoro::Task<> ArticleReaderBar::bumpSpeed(int step) {
    QPointer<ArticleReaderBar> self(this);
    const int position = ttsSpeedIndex(m_speed);
    // Clamped to the ends of the table: slower at position 0 gives 0 again, so nothing is saved or
    // announced.
    const int next = std::clamp(position + step, 0, static_cast<int>(kTtsSpeedSteps.size()) - 1);
    if (next == position) {
        co_return;
    }
    m_speed = kTtsSpeedSteps[static_cast<std::size_t>(next)];
    emit changed();
    // Saved before speaking resumes, because speakFrom() reads the speed back from the preferences
    // and would otherwise return to the old one.
    m_deps.preferences->setString(QString::fromLatin1(kTtsSpeedKey), QString::number(m_speed));
    // The player changes speed while it plays. The device engine is set up again instead, and the
    // current chunk is spoken from its beginning.
    if (m_cloudMode && m_player) {
        QPointer<AudioPlayer> player = m_player;
        co_await player->setSpeed(m_speed);
        co_return;
    }
    co_await applySpeed();
    if (!self) {
        co_return;
    }
    if (m_playing && !m_paused && !m_chunks.isEmpty()) {
        co_await speakFrom(m_index);
    }
}

QCoro::Task<> ArticleReaderBar::applySpeed() {
    const QString interfaceLocale = interfaceTag();
    const TtsPreferences prefs = readPreferences();
    const QString language = prefs.language.isEmpty() ? interfaceLocale : prefs.language;
    const QString voice = prefs.engine == QLatin1String(kTtsEngineDevice) ? prefs.voice : QString();
    std::optional<QString> text;
    if (!m_chunks.isEmpty()) {
        // The index is kept within the list: with four chunks it lies between 0 and 3. Without
        // chunks, text stays empty and the engine is set up without a sample.
        text = m_chunks.at(std::clamp(m_index, 0, static_cast<int>(m_chunks.size()) - 1));
    }
    co_await applyDeviceTts(m_engine.get(), language, voice, m_speed, text);
}

} // namespace qn

// Imports a 10,000-link export document (about 4 MB, written by this program) as a guest into a
// fresh database, three ways per round, each into a fresh database:
//  - through the import screen: the application's window with the page "/account/export-import"
//    over a real run (composition root, the screen's controller), the file chosen through the
//    page's open dialog (answered with the document's path), timed from the click on "Import
//    links" to the first frame drawn with the summary dialog open. While it runs every frame the
//    window draws is timed: the longest interval between two frames says whether the window kept
//    redrawing (the progress bar animates, so the window draws all the time unless its thread is
//    blocked);
//  - through the link repository alone: the file read and decoded, every address hashed, and the
//    new entries saved in one transaction, as the screen's controller does it minus the screen;
//  - plain sqlite3 inserting the same rows in one transaction into a database with the same schema
//    (the old baseline: rows built beforehand, no file read, no decoding);
//  - the floor of the work the import cannot skip: the same file read, decoded with the same JSON
//    library into plain structs (addresses and titles as UTF-8, times as Unix seconds), the row
//    values the file does not carry made once per row in plain code (a new id, the hash of the
//    address with the program's own hash function), and the same rows inserted by plain sqlite3 with
//    prepared statements in one transaction;
//  - the former floor, printed beside it: the same, but with the ids and hashes made before its timer
//    starts (it left out work the import has to do).
// The forms run in turn, the order rotating from round to round, so a change of load does not favour
// one form. Prints the times per round, the ratios screen / repository, repository / sqlite3 and
// both against the floor (and the former floor), the longest frame interval, then the medians and
// ranges.
// Run by hand from a Release build, under Xvfb for the default renderer:
//   cmake --preset bench && cmake --build build/bench --target import
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench/import [links] [rounds] [--no-screen]
// With QT_QPA_PLATFORM=offscreen it measures the software renderer instead.

#include "bench_repository.h"
#include "bench_support.h"
#include "core/utils/clock.h"
#include "core/utils/content_hash_generator.h"
#include "core/utils/json.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/db_connection.h"
#include "services/links_export/links_export_builder.h"
#include "services/links_export/links_export_file_io.h"
#include "services/links_export/links_import_guest_applier.h"
#include "core/utils/task_scope.h"
#include "state/files/open_location_requests.h"
#include "screens/window/app_state.h"
#include "screens/window/root_window.h"
#include "services/secure_storage/secure_storage_service.h"
#include "backend/proxy/environment_proxy_reader.h"
#include "l10n/localization_scope.h"
#include "shell/app_services.h"
#include "shell/app_coordinator.h"
#include "shell/router/app_router.h"
#include "shell/router/state_router_session.h"

#include "support/fake_network_monitor.h"
#include "support/memory_preferences_store.h"
#include "support/quick_ui.h"

#include <QGuiApplication>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qn;

namespace {

using bench::BenchClock;
using bench::makeLinkRepository;
using bench::median;
using bench::msSince;
using bench::runSync;
using bench::runSyncVoid;

const QString kGuest = QStringLiteral("00000000-0000-4000-a000-000000000001");


LinksExportDocument makeDocument(int count) {
    LinksExportBuildInput in;
    in.appVersion = QStringLiteral("1.0.0");
    in.exportedAt = QDateTime::currentDateTimeUtc();
    in.includePrivate = true;
    in.userName = QStringLiteral("Bench");
    in.workspaces = {{QStringLiteral("ws-personal"), QStringLiteral("Personal")}};
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        LinkEntity link;
        link.id = QStringLiteral("src-%1").arg(i);
        link.url = QStringLiteral("https://site%1.example.org/articles/2024/%2/a-reasonably-long-slug-for-entry-%2?ref=feed")
                       .arg(i % 113)
                       .arg(i);
        link.title = QStringLiteral("Article %1: notes on a topic worth keeping, with a title of typical length for "
                                    "saved pages on the web (%2)")
                         .arg(i)
                         .arg(i % 17);
        link.isFavorite = i % 7 == 0;
        link.isPrivate = i % 11 == 0;
        link.createdAt = base.addSecs(i);
        link.updatedAt = base.addSecs(i + 60);
        link.contentHash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
        link.workspaceId = QStringLiteral("ws-personal");
        in.links.append(link);
    }
    return LinksExportBuilder::build(in);
}

// The rows the import writes, inserted by plain sqlite3 into a database with the application's schema.
double sqliteInsert(const QString& folder, const QList<LinkEntity>& rows) {
    {
        AppDatabase schema(folder, makeSystemClock());
        runSync(schema.linksDao().countLinksInWorkspace(QStringLiteral("none"), false, kGuest));
        schema.close();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((folder + QStringLiteral("/quorvelin.db")).toUtf8().constData(), &db) != SQLITE_OK) {
        throw std::runtime_error("sqlite3_open failed");
    }
    // Bare sqlite3 as it comes: a rollback journal, whatever the database layer chose for its file.
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    const auto start = BenchClock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO links (id, user_id, workspace_id, url, title, source_type, is_favorite, is_private, "
                       "is_read, created_at, updated_at, ai_processing_state, content_hash) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    for (const LinkEntity& link : rows) {
        const QByteArray id = link.id.toUtf8(), user = link.userId.toUtf8(), ws = link.workspaceId->toUtf8(),
                         url = link.url->toUtf8(), title = link.title.toUtf8(), source = link.sourceType.toUtf8(),
                         state = link.aiProcessingState.toUtf8(), hash = link.contentHash->toUtf8();
        sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, ws.constData(), int(ws.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, url.constData(), int(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 6, source.constData(), int(source.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 7, link.isFavorite ? 1 : 0);
        sqlite3_bind_int(stmt, 8, link.isPrivate ? 1 : 0);
        sqlite3_bind_int64(stmt, 9, link.createdAt.toSecsSinceEpoch());
        sqlite3_bind_int64(stmt, 10, link.updatedAt.toSecsSinceEpoch());
        sqlite3_bind_text(stmt, 11, state.constData(), int(state.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 12, hash.constData(), int(hash.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = msSince(start);
    sqlite3_close(db);
    return ms;
}


// One link as the floor decodes it: the file's values, nothing converted that SQLite does not need.
struct FloorLink {
    std::string url;
    std::string title;
    bool isFavorite = false;
    bool isPrivate = false;
    sqlite3_int64 createdAt = 0;
    sqlite3_int64 updatedAt = 0;
};

sqlite3_int64 floorSeconds(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return 0;
    }
    return QDateTime::fromString(QString::fromStdString(it->get_ref<const std::string&>()), Qt::ISODateWithMs)
        .toSecsSinceEpoch();
}

bool floorFlag(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The values the file does not carry: a new id and the address's hash (none when the address does
// not normalise).
struct FloorExtras {
    std::vector<QByteArray> ids;
    std::vector<std::optional<QByteArray>> hashes;
};

FloorExtras floorExtrasFor(const std::vector<FloorLink>& links) {
    FloorExtras extras;
    extras.ids.reserve(links.size());
    extras.hashes.reserve(links.size());
    for (const FloorLink& link : links) {
        extras.ids.push_back(QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
        const std::optional<QString> hash = ContentHashGenerator::hashUrl(QString::fromStdString(link.url));
        extras.hashes.push_back(hash ? std::optional<QByteArray>(hash->toLatin1()) : std::nullopt);
    }
    return extras;
}

// The work the import cannot skip, in plain code: read the file, decode it with the same JSON library
// into plain structs, make each row's id and hash, insert the rows with one prepared statement in one
// transaction. Given extras (the former floor), the ids and hashes are those made before the timer.
double readDecodeAndInsert(const QString& folder, const QString& documentPath, const FloorExtras* madeBefore) {
    {
        AppDatabase schema(folder, makeSystemClock());
        runSync(schema.linksDao().countLinksInWorkspace(QStringLiteral("none"), false, kGuest));
        schema.close();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((folder + QStringLiteral("/quorvelin.db")).toUtf8().constData(), &db) != SQLITE_OK) {
        throw std::runtime_error("sqlite3_open failed");
    }
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    const auto start = BenchClock::now();
    QFile file(documentPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read the document");
    }
    const QByteArray bytes = file.readAll();
    const Json root = Json::parse(bytes.constBegin(), bytes.constEnd());
    std::vector<FloorLink> links;
    const Json& list = root.at("links");
    links.reserve(list.size());
    for (const Json& entry : list) {
        FloorLink link;
        link.url = entry.at("url").get<std::string>();
        link.title = entry.at("title").get<std::string>();
        link.isFavorite = floorFlag(entry, "is_favorite");
        link.isPrivate = floorFlag(entry, "is_private");
        link.createdAt = floorSeconds(entry, "created_at");
        link.updatedAt = floorSeconds(entry, "updated_at");
        links.push_back(std::move(link));
    }
    const FloorExtras extras = madeBefore ? *madeBefore : floorExtrasFor(links);
    if (links.size() != extras.ids.size()) {
        throw std::runtime_error("the floor decoded another number of links");
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO links (id, user_id, workspace_id, url, title, source_type, is_favorite, is_private, "
                       "is_read, created_at, updated_at, ai_processing_state, content_hash) "
                       "VALUES (?, ?, ?, ?, ?, 'manual', ?, ?, 0, ?, ?, 'none', ?)",
                       -1, &stmt, nullptr);
    const QByteArray user = kGuest.toUtf8();
    const char* workspace = "ws-personal";
    sqlite3_bind_text(stmt, 2, user.constData(), int(user.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, workspace, int(std::strlen(workspace)), SQLITE_STATIC);
    for (std::size_t i = 0; i < links.size(); ++i) {
        const FloorLink& link = links[i];
        sqlite3_bind_text(stmt, 1, extras.ids[i].constData(), int(extras.ids[i].size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 4, link.url.data(), int(link.url.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, link.title.data(), int(link.title.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 6, link.isFavorite ? 1 : 0);
        sqlite3_bind_int(stmt, 7, link.isPrivate ? 1 : 0);
        sqlite3_bind_int64(stmt, 8, link.createdAt);
        sqlite3_bind_int64(stmt, 9, link.updatedAt);
        if (const std::optional<QByteArray>& hash = extras.hashes[i]) {
            sqlite3_bind_text(stmt, 10, hash->constData(), int(hash->size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_null(stmt, 10);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = msSince(start);
    sqlite3_close(db);
    return ms;
}

// The page's open dialog, answering the document's path.
class AnswerOpenDialog final : public OpenLocationPicker {
public:
    explicit AnswerOpenDialog(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> pickOpenLocation(QString, QStringList) override {
        const std::optional<QString> chosen = m_path;
        co_return chosen;
    }

private:
    QString m_path;
};

struct ScreenImport {
    double ms = 0;
    double worstFrameMs = 0;
    int frames = 0;
    // From the click to the controller's summary (the rest is the dialog reaching the screen).
    double doneMs = 0;
    QString summaryText;
};

// A guest run on a fresh folder, its window showing the import page; the file is chosen through the
// page, then "Import links" is clicked and the time runs until the summary dialog has been drawn.
ScreenImport importThroughTheScreen(const QString& folder, const QString& documentPath) {
    AppServicesConfig config;
    config.clock = makeSystemClock();
    config.documentsFolder = folder;
    // Nothing listens there: a guest asks the backend nothing that the import waits for.
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    config.apiBaseUrl = nowhere;
    config.hosted = HostedBackendConfig{nowhere, QStringLiteral("anon-key")};
    config.processing.baseUrl = nowhere + QStringLiteral("/api/v1");
    config.appIdentifier = QStringLiteral("app.quorvelin");
    config.authCallbackUrl = QStringLiteral("app.quorvelin.develop://login-callback");
    config.systemProxy = std::make_shared<EnvironmentProxyReader>([](const QString&) { return QString(); });
    config.secureStore = std::make_shared<InMemorySecureStore>();
    config.sessionStorage = std::make_shared<InMemorySessionStorage>();
    config.preferences = std::make_shared<test::MemoryPreferencesStore>();
    config.networkMonitor = std::make_shared<test::FakeNetworkMonitor>();
    config.diagnosticSink = [](const LogRecord&) {};
    config.packageInfo = AppPackageInfo{QStringLiteral("1.0.0"), QStringLiteral("1")};
    config.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
    config.deviceLocale = [] { return AppLocale(QStringLiteral("en")); };
    config.openLocationPicker = std::make_shared<AnswerOpenDialog>(documentPath);
    auto services = std::make_unique<AppServices>(std::move(config));
    runSyncVoid(services->start());

    auto routerTasks = std::make_shared<TaskScope>(QStringLiteral("BenchRouter"));
    auto router = std::make_unique<AppRouter>(
        std::make_shared<StateRouterSession>(services->authState(), services->pendingInvite()), routerTasks);
    refreshRouterOnAuthChanges(services->authState(), router.get());
    auto localization = std::make_unique<LocalizationScope>(
        [] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
    auto messenger = std::make_unique<SnackBarMessenger>(services->clock());
    auto root = std::make_unique<RootWindow>(nullptr, localization.get(), RootWindow::Options{});
    root->showRootView(router.get(), nullptr, services.get());
    root->state().setServices(services.get(), messenger.get());
    QQuickWindow* window = root->window();
    window->resize(900, 700);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        throw std::runtime_error("the window was not exposed");
    }
    router->go(QStringLiteral("/account/export-import"));
    QQuickItem* pick = test::waitShown(window, QStringLiteral("pickImportFile"));
    if (!pick || !test::waitUntil([&] {
            QQuickItem* stack = test::findItem(window, QStringLiteral("routerView"));
            return stack && !stack->property("busy").toBool();
        })) {
        throw std::runtime_error("the import page did not show");
    }
    test::clickItem(pick);
    QQuickItem* importButton = test::findItem(window, QStringLiteral("importButton"));
    if (!importButton || !test::waitUntil([&] { return importButton->isEnabled(); })) {
        throw std::runtime_error("the chosen file did not reach the page");
    }

    ScreenImport result;
    // Where the time goes: when the page's controller reports the import done.
    QObject* section = test::findItem(window, QStringLiteral("linksExportImportSection"));
    QObject* controller = section ? section->property("controller").value<QObject*>() : nullptr;
    std::optional<BenchClock::time_point> doneAt;
    const auto phaseProbe = [&] {
        if (controller && !doneAt && controller->property("summary").toMap().contains(QStringLiteral("imported"))) {
            doneAt = BenchClock::now();
        }
    };
    QObject* summary = nullptr;
    std::optional<BenchClock::time_point> lastFrame;
    std::optional<BenchClock::time_point> shownAt;
    bool timing = false;
    const QMetaObject::Connection frames =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (!timing) {
                return;
            }
            phaseProbe();
            const auto now = BenchClock::now();
            if (lastFrame) {
                result.worstFrameMs = std::max(
                    result.worstFrameMs, std::chrono::duration<double, std::milli>(now - *lastFrame).count());
            }
            lastFrame = now;
            ++result.frames;
            if (!summary) {
                summary = window->contentItem()->findChild<QObject*>(QStringLiteral("importSummary"));
                if (!summary) {
                    // The dialog's popup item lives in the window's overlay.
                    for (QObject* o : window->findChildren<QObject*>(QStringLiteral("importSummary"))) {
                        summary = o;
                    }
                }
            }
            if (summary && summary->property("visible").toBool() && !shownAt) {
                shownAt = now;
            }
        });
    const QPointF centre = importButton->mapToScene(QPointF(importButton->width() / 2, importButton->height() / 2));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    const auto start = BenchClock::now();
    // The wait from the click to the first frame counts as a frame interval as well.
    lastFrame = start;
    timing = true;
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    // Wakes the loop now and then, so the hang guard is checked even if nothing else happens.
    QTimer wake;
    wake.start(100);
    QDeadlineTimer deadline(120000);
    while (!shownAt && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        phaseProbe();
    }
    timing = false;
    QObject::disconnect(frames);
    if (!shownAt) {
        throw std::runtime_error("the summary dialog never showed");
    }
    result.ms = std::chrono::duration<double, std::milli>(*shownAt - start).count();
    result.doneMs = doneAt ? std::chrono::duration<double, std::milli>(*doneAt - start).count() : -1;
    result.summaryText = test::itemText(window, QStringLiteral("summaryImported"));

    root->clearRootView();
    router.reset();
    routerTasks->shutdown();
    routerTasks.reset();
    services.reset();
    root.reset();
    messenger.reset();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const std::shared_ptr<Clock> clock = makeSystemClock();
    const auto tasks = std::make_shared<TaskScope>();
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir work;
    const QString documentPath = work.filePath(QStringLiteral("export.json"));
    runSyncVoid(LinksExportFileIo().writeFile(documentPath, makeDocument(count)));
    std::printf("document: %d links, %lld bytes\n", count, static_cast<long long>(QFileInfo(documentPath).size()));

    const bool withScreen = !(argc > 3 && std::strcmp(argv[3], "--no-screen") == 0);

    // The rows of the old baseline and the floor's extras, built once from the document as the import
    // builds them (untimed).
    const LinksExportDocument decoded = runSync(LinksExportFileIo().readFile(documentPath));
    QList<LinkEntity> written;
    FloorExtras extras;
    for (const LinksExportLinkRecord& record : decoded.links) {
        LinkEntity link;
        link.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        link.userId = kGuest;
        link.workspaceId = QStringLiteral("ws-personal");
        link.url = record.url;
        link.title = record.title;
        link.sourceType = QStringLiteral("manual");
        link.isFavorite = record.isFavorite;
        link.isPrivate = record.isPrivate;
        link.createdAt = record.createdAt;
        link.updatedAt = record.updatedAt;
        link.aiProcessingState = QStringLiteral("none");
        link.contentHash = record.contentHash;
        written.append(link);
        extras.ids.push_back(link.id.toUtf8());
        const std::optional<QString> hash = ContentHashGenerator::hashUrl(record.url.trimmed());
        extras.hashes.push_back(hash ? std::optional<QByteArray>(hash->toLatin1()) : std::nullopt);
    }

    std::vector<double> importMs, sqliteMs, floorMs, oldFloorMs, ratios, floorRatios, oldFloorRatios, screenMs,
        screenRatios, screenFloorRatios, worstFrames;
    // The forms of a round, in the order of the first round; each later round starts one further on.
    enum Form { kScreen, kRepository, kSqlite, kFloor, kOldFloor };
    std::vector<Form> forms = {kRepository, kSqlite, kFloor, kOldFloor};
    if (withScreen) {
        forms.insert(forms.begin(), kScreen);
    }
    for (int round = 0; round < rounds; ++round) {
        ScreenImport screen;
        double ms = 0;
        double baseline = 0;
        double floor = 0;
        double oldFloor = 0;
        for (std::size_t k = 0; k < forms.size(); ++k) {
            const Form form = forms[(k + static_cast<std::size_t>(round)) % forms.size()];
            if (form == kScreen) {
                const QString screenFolder = work.filePath(QStringLiteral("screen-%1").arg(round));
                QDir().mkpath(screenFolder);
                screen = importThroughTheScreen(screenFolder, documentPath);
                if (screen.summaryText != QStringLiteral("Imported: %1").arg(count)) {
                    std::fprintf(stderr, "the screen's summary reads \"%s\"\n", qPrintable(screen.summaryText));
                    return 1;
                }
                std::printf("  screen: controller done after %.1f ms\n", screen.doneMs);
            } else if (form == kRepository) {
                const QString importFolder = work.filePath(QStringLiteral("import-%1").arg(round));
                QDir().mkpath(importFolder);
                AppDatabase database(importFolder, clock);
                runSync(database.linksDao().countLinksInWorkspace(QStringLiteral("none"), false, kGuest)); // open + schema
                auto store = makeLinkRepository(database, importFolder, clock, tasks);
                auto applier = std::make_shared<LinksImportGuestApplier>(store);

                const auto start = BenchClock::now();
                const LinksExportDocument document = runSync(LinksExportFileIo().readFile(documentPath));
                const double readMs = msSince(start);
                const LinksImportSummary summary =
                    runSync(applier->apply(document, QStringLiteral("ws-personal"), kGuest));
                ms = msSince(start);
                std::printf("  read and decode %.1f ms, hash and save %.1f ms\n", readMs, ms - readMs);
                if (summary.imported != count) {
                    std::fprintf(stderr, "imported %d of %d\n", summary.imported, count);
                    return 1;
                }
                database.close();
            } else if (form == kSqlite) {
                const QString sqliteFolder = work.filePath(QStringLiteral("sqlite-%1").arg(round));
                QDir().mkpath(sqliteFolder);
                baseline = sqliteInsert(sqliteFolder, written);
            } else if (form == kFloor) {
                const QString floorFolder = work.filePath(QStringLiteral("floor-%1").arg(round));
                QDir().mkpath(floorFolder);
                floor = readDecodeAndInsert(floorFolder, documentPath, nullptr);
            } else {
                const QString floorFolder = work.filePath(QStringLiteral("old-floor-%1").arg(round));
                QDir().mkpath(floorFolder);
                oldFloor = readDecodeAndInsert(floorFolder, documentPath, &extras);
            }
        }
        importMs.push_back(ms);
        sqliteMs.push_back(baseline);
        floorMs.push_back(floor);
        oldFloorMs.push_back(oldFloor);
        oldFloorRatios.push_back(ms / oldFloor);
        ratios.push_back(ms / baseline);
        floorRatios.push_back(ms / floor);
        if (withScreen) {
            screenMs.push_back(screen.ms);
            screenRatios.push_back(screen.ms / ms);
            screenFloorRatios.push_back(screen.ms / floor);
            worstFrames.push_back(screen.worstFrameMs);
            std::printf("round %d: screen %.1f ms (%d frames, longest interval %.1f ms), ", round + 1, screen.ms,
                        screen.frames, screen.worstFrameMs);
        } else {
            std::printf("round %d: ", round + 1);
        }
        std::printf("repository %.1f ms, sqlite3 %.1f ms, read + decode + sqlite3 %.1f ms (former floor %.1f ms); "
                    "repository / sqlite3 %.2f, repository / read + decode + sqlite3 %.2f (former floor %.2f)",
                    ms, baseline, floor, oldFloor, ms / baseline, ms / floor, ms / oldFloor);
        if (withScreen) {
            std::printf(", screen / read + decode + sqlite3 %.2f", screen.ms / floor);
        }
        std::printf("\n");
    }
    const auto range = [](const std::vector<double>& v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    std::printf("median: repository %.1f ms, sqlite3 %.1f ms, read + decode + sqlite3 %.1f ms (former floor %.1f ms)\n",
                median(importMs), median(sqliteMs), median(floorMs), median(oldFloorMs));
    std::printf("median: repository / sqlite3 %.2f (%.2f-%.2f), repository / read + decode + sqlite3 %.2f (%.2f-%.2f), "
                "repository / former floor %.2f (%.2f-%.2f)\n",
                median(ratios), range(ratios).first, range(ratios).second, median(floorRatios),
                range(floorRatios).first, range(floorRatios).second, median(oldFloorRatios),
                range(oldFloorRatios).first, range(oldFloorRatios).second);
    if (withScreen) {
        std::printf("median: screen %.1f ms; screen / repository %.2f (%.2f-%.2f), screen / read + decode + sqlite3 "
                    "%.2f (%.2f-%.2f); longest frame interval %.1f ms (worst round %.1f ms)\n",
                    median(screenMs), median(screenRatios), range(screenRatios).first, range(screenRatios).second,
                    median(screenFloorRatios), range(screenFloorRatios).first, range(screenFloorRatios).second,
                    median(worstFrames), range(worstFrames).second);
    }
    return 0;
}

// A first full sync pass of many links with tags from the fake backend into a fresh database, beside
// the same JSON pages decoded and inserted with plain sqlite3 in one transaction, in the same run.
// The fake backend answers from its own thread; the pass still waits for its answers, so each round
// also times the same list requests alone (served and sent, not read), and times the pass a second
// time against a server that only replays answers recorded from the fake backend (every request of a
// pass, answered from memory in the order they came): that pass is the client's side alone. The
// forms run in turn, the order rotating from round to round. Beside the plain code on a bare schema,
// the same plain code runs on the program's own file (its schema and indexes, its journal and sync
// settings) and does with the read-state pages what a first pass must: writes the states that
// differ and encodes every link's state to send back.
// Run by hand from a Release build: ./sync_full [links] [rounds]; SYNC_BENCH_PHASES=1 also prints when
// each phase of the pass began.
// ./sync_full tags [rounds] instead times the full pass's tag phase over 1,000, 2,000, 4,000 and 10,000
// server tags (a first pass, then a second one over the same file, and a first pass onto a file that
// holds the same tags under ids of its own), with the entry list read every 10 ms from the UI thread
// throughout, and prints how long the slowest of those reads waited.
// ./sync_full diff [rounds] times a differential pass after the server renamed 1,000, 2,000, 5,000 and
// 10,000 tags and retitled 20 of the 2,000 entries (SYNC_BENCH_DIFF_LINKS=<n> retitles n), the entry
// list read every 10 ms throughout; it prints the slowest read's wait and the UI thread's longest
// stretch away from its event loop. The changes come in one delta page; SYNC_BENCH_DIFF_PER_LIST=1
// pulls them list by list instead.
// ./sync_full copies [rounds] times a first full pass over 2,000 listed links with and without 1,000
// rows here that share their content under ids of their own, sent once and edited since, while the
// server fails every question about where it files them.

#include "bench_support.h"
#include "bench_sync.h"

#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "core/utils/app_logger.h"
#include "database/app_database.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "core/utils/task_scope.h"
#include "services/repositories/category_repository_impl.h"
#include "sync/conflict_resolver.h"
#include "sync/differential_sync_service.h"
#include "sync/soft_delete_sync.h"
#include "sync/full_sync_service.h"
#include "sync/sync_ports.h"
#include "support/fake_backend.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <sqlite3.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using namespace qn;

namespace {

using Steady = std::chrono::steady_clock;

const QString kUser = QStringLiteral("bench-user");
const QString kToken = QStringLiteral("bench-token");
const QString kWorkspace = QStringLiteral("bench-ws");
constexpr int kTags = 50;

template <typename T>
T runSync(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*out);
}

// When the pass being timed began, for the phase lines.
Steady::time_point passStart;

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// The server's tag number t of the bench's workspace, named as given.
Json serverTag(int t, const QString& name) {
    Json tag = Json::object();
    tag["id"] = QStringLiteral("tag-id-%1").arg(t).toStdString();
    tag["user_id"] = kUser.toStdString();
    tag["workspace_id"] = kWorkspace.toStdString();
    tag["name"] = name.toStdString();
    tag["version"] = 1;
    tag["created_at"] = "2025-06-01T10:00:00.000Z";
    tag["updated_at"] = "2025-06-01T10:00:00.000Z";
    tag["is_deleted"] = false;
    return tag;
}

Json benchLink(int i) {
    Json o = Json::object();
    o["id"] = QStringLiteral("link-%1").arg(i, 6, 10, QLatin1Char('0')).toStdString();
    o["user_id"] = kUser.toStdString();
    o["workspace_id"] = kWorkspace.toStdString();
    o["url"] = QStringLiteral("https://site%1.example/articles/%2").arg(i % 97).arg(i).toStdString();
    o["title"] = QStringLiteral("Article %1 on topic-%2").arg(i).arg(i % 13).toStdString();
    o["description"] = QStringLiteral("A saved page about subject %1, kept for later reading.").arg(i % 31).toStdString();
    o["content_summary"] = "A short summary of what the page says, as the AI pass wrote it.";
    o["source_type"] = "manual";
    o["ai_tags"] = QStringLiteral("tag-%1,tag-%2").arg(i % kTags).arg((i + 7) % kTags).toStdString();
    o["is_favorite"] = i % 5 == 0;
    o["is_private"] = false;
    o["is_deleted"] = false;
    o["version"] = 1 + i % 3;
    o["created_at"] = "2025-06-01T10:00:00.000Z";
    o["updated_at"] = "2025-06-02T10:00:00.000Z";
    o["ai_processing_state"] = "completed";
    o["ai_model_used"] = "model-x";
    o["content_hash"] = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')).toStdString();
    o["content_language"] = "en";
    o["content_format"] = "article";
    return o;
}

// Every list request the pages below made, to be sent again as they are.
std::vector<QUrl> listUrls;

QByteArray getBody(QNetworkAccessManager& nam, const QUrl& url) {
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + kToken.toUtf8());
    QNetworkReply* reply = nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The server's and the connection's share of the pass: the same list requests, their answers
// received whole and not read.
double serverAndTransfer(QNetworkAccessManager& nam) {
    const auto start = Steady::now();
    for (const QUrl& url : listUrls) {
        (void)getBody(nam, url);
    }
    return msSince(start);
}

// The raw bodies of every page of a list, as the client asks for them.
std::vector<QByteArray> fetchPages(QNetworkAccessManager& nam, const QString& apiBase, const QString& path) {
    std::vector<QByteArray> bodies;
    QString cursor;
    for (;;) {
        QUrl url(apiBase + path);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("limit"), QStringLiteral("500"));
        if (!cursor.isEmpty()) {
            query.addQueryItem(QStringLiteral("cursor"), cursor);
        }
        query.addQueryItem(QStringLiteral("workspace_id"), kWorkspace);
        url.setQuery(query);
        listUrls.push_back(url);
        const QByteArray body = getBody(nam, url);
        bodies.push_back(body);
        const Json page = Json::parse(body.constBegin(), body.constEnd());
        const Json& next = page["meta"]["next_cursor"];
        if (!next.is_string()) {
            break;
        }
        cursor = QString::fromStdString(next.get<std::string>());
    }
    return bodies;
}

// An answer the fake backend gave, kept to be given again.
struct RecordedAnswer {
    QByteArray method;
    QString path;
    test::FakeResponse response;
};

// Sends the requests again to the fake backend, as they came, and keeps its answers.
std::vector<RecordedAnswer> recordAnswers(QNetworkAccessManager& nam, const QString& baseUrl,
                                          const QList<test::RecordedRequest>& requests) {
    std::vector<RecordedAnswer> answers;
    for (const test::RecordedRequest& sent : requests) {
        QNetworkRequest request(QUrl(baseUrl + QString::fromLatin1(sent.rawPath)));
        for (const auto& [name, value] : sent.headers) {
            if (name != "host" && name != "content-length" && name != "connection" && name != "accept-encoding") {
                request.setRawHeader(name, value);
            }
        }
        QNetworkReply* reply = nam.sendCustomRequest(request, sent.method, sent.body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        RecordedAnswer answer;
        answer.method = sent.method;
        answer.path = sent.path;
        answer.response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        for (const auto& [name, value] : reply->rawHeaderPairs()) {
            const QByteArray lower = name.toLower();
            if (lower != "content-length" && lower != "connection" && lower != "keep-alive") {
                answer.response.headers.append({name, value});
            }
        }
        answer.response.body = reply->readAll();
        reply->deleteLater();
        answers.push_back(std::move(answer));
    }
    return answers;
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Binds a JSON value as the plain layer would store it.
void bindJson(sqlite3_stmt* s, int pos, const Json& v) {
    if (v.is_string()) {
        const std::string& text = v.get_ref<const std::string&>();
        sqlite3_bind_text(s, pos, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else if (v.is_boolean()) {
        sqlite3_bind_int64(s, pos, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_integer()) {
        sqlite3_bind_int64(s, pos, v.get<sqlite3_int64>());
    } else {
        sqlite3_bind_null(s, pos);
    }
}

sqlite3_int64 epochSeconds(const Json& v) {
    if (!v.is_string()) {
        return 0;
    }
    return QDateTime::fromString(QString::fromStdString(v.get<std::string>()), Qt::ISODateWithMs).toSecsSinceEpoch();
}

// The link columns the plain code writes, the texts first.
const char* const kTextColumns[] = {"id", "user_id", "workspace_id", "url", "title", "description", "content_summary",
                                    "source_type", "ai_tags", "ai_processing_state", "ai_model_used", "content_hash",
                                    "content_language", "content_format"};

sqlite3_stmt* prepareLinkInsert(sqlite3* db) {
    std::string sql = "INSERT INTO links (";
    std::string values;
    for (const char* c : kTextColumns) {
        sql += std::string(c) + ", ";
        values += "?, ";
    }
    sql += "is_favorite, is_private, is_deleted, version, created_at, updated_at, synced_at) VALUES (" + values +
           "?, ?, ?, ?, ?, ?, ?)";
    sqlite3_stmt* insertLink = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &insertLink, nullptr), db, "prepare links");
    return insertLink;
}

void insertLinkRecord(sqlite3* db, sqlite3_stmt* insertLink, const Json& r, sqlite3_int64 now) {
    int pos = 1;
    for (const char* c : kTextColumns) {
        bindJson(insertLink, pos++, r.contains(c) ? r[c] : Json());
    }
    bindJson(insertLink, pos++, r["is_favorite"]);
    bindJson(insertLink, pos++, r["is_private"]);
    bindJson(insertLink, pos++, r["is_deleted"]);
    bindJson(insertLink, pos++, r["version"]);
    sqlite3_bind_int64(insertLink, pos++, epochSeconds(r["created_at"]));
    sqlite3_bind_int64(insertLink, pos++, epochSeconds(r["updated_at"]));
    sqlite3_bind_int64(insertLink, pos++, now);
    check(sqlite3_step(insertLink), db, "insert link");
    sqlite3_reset(insertLink);
}

void insertTagPages(sqlite3* db, const std::vector<QByteArray>& tagPages) {
    sqlite3_stmt* insertTag = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO tags (id, user_id, workspace_id, name, version, created_at, updated_at) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)",
                             -1, &insertTag, nullptr),
          db, "prepare tags");
    for (const QByteArray& body : tagPages) {
        const Json page = Json::parse(body.constBegin(), body.constEnd());
        for (const Json& r : page["data"]) {
            bindJson(insertTag, 1, r["id"]);
            bindJson(insertTag, 2, r["user_id"]);
            bindJson(insertTag, 3, r["workspace_id"]);
            bindJson(insertTag, 4, r["name"]);
            bindJson(insertTag, 5, r["version"]);
            sqlite3_bind_int64(insertTag, 6, epochSeconds(r["created_at"]));
            sqlite3_bind_int64(insertTag, 7, epochSeconds(r["updated_at"]));
            check(sqlite3_step(insertTag), db, "insert tag");
            sqlite3_reset(insertTag);
        }
    }
    sqlite3_finalize(insertTag);
}

// Walks the records of the read-state pages that name a link: fn(record, its link id).
template <typename Fn>
void forEachStateRecord(const std::vector<QByteArray>& statePages, Fn&& fn) {
    for (const QByteArray& body : statePages) {
        const Json page = Json::parse(body.constBegin(), body.constEnd());
        const auto records = page.find("records");
        if (records == page.end() || !records->is_array()) {
            continue;
        }
        for (const Json& r : *records) {
            const auto linkIdAt = r.find("link_id");
            if (linkIdAt != r.end() && linkIdAt->is_string()) {
                fn(r, *linkIdAt);
            }
        }
    }
}

// Writes read states with one prepared statement, in a transaction begun at the first write.
class ReadStateWriter {
public:
    explicit ReadStateWriter(sqlite3* db) : m_db(db) {
        check(sqlite3_prepare_v2(db, "UPDATE links SET is_read = ?, read_at = ? WHERE id = ?", -1, &m_statement,
                                 nullptr),
              db, "prepare read states");
    }
    void write(bool isRead, std::optional<sqlite3_int64> readAt, const Json& linkId) {
        if (!m_begun) {
            check(sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr), m_db, "begin states");
            m_begun = true;
        }
        sqlite3_bind_int64(m_statement, 1, isRead ? 1 : 0);
        if (readAt) {
            sqlite3_bind_int64(m_statement, 2, *readAt);
        } else {
            sqlite3_bind_null(m_statement, 2);
        }
        bindJson(m_statement, 3, linkId);
        check(sqlite3_step(m_statement), m_db, "write read state");
        sqlite3_reset(m_statement);
    }
    // Commits what was written.
    void finish() {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        if (m_begun) {
            check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db, "commit states");
        }
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    bool m_begun = false;
};

// Decodes the pages and inserts their links and tags with plain sqlite3 in one transaction; then
// decodes the read-state pages and writes the states that differ from what the links brought.
double plainDecodeAndInsert(const QString& path, const std::vector<QByteArray>& linkPages,
                            const std::vector<QByteArray>& tagPages, const std::vector<QByteArray>& statePages,
                            double* withStatesMs) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db, "open");
    for (const db::TableInfo* table : db::allSchemaEntities()) {
        check(sqlite3_exec(db, table->createSql().toUtf8().constData(), nullptr, nullptr, nullptr), db, "schema");
    }
    const auto start = Steady::now();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insertLink = prepareLinkInsert(db);
    const sqlite3_int64 now = QDateTime::currentSecsSinceEpoch();
    // Each link's read state as its record brought it.
    std::unordered_map<std::string, bool> readStates;
    for (const QByteArray& body : linkPages) {
        const Json page = Json::parse(body.constBegin(), body.constEnd());
        for (const Json& r : page["data"]) {
            const auto read = r.find("is_read");
            readStates[r.at("id").get<std::string>()] = read != r.end() && read->is_boolean() && read->get<bool>();
            insertLinkRecord(db, insertLink, r, now);
        }
    }
    sqlite3_finalize(insertLink);
    insertTagPages(db, tagPages);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double ms = msSince(start);
    ReadStateWriter writer(db);
    forEachStateRecord(statePages, [&](const Json& r, const Json& linkId) {
        const auto readAt = r.find("is_read");
        const bool isRead = readAt != r.end() && readAt->is_boolean() && readAt->get<bool>();
        const auto known = readStates.find(linkId.get_ref<const std::string&>());
        if (known == readStates.end() || known->second == isRead) {
            return;
        }
        writer.write(isRead, epochSeconds(r.value("read_at", Json())), linkId);
    });
    writer.finish();
    *withStatesMs = msSince(start);
    sqlite3_close(db);
    return ms;
}

// A file with the program's schema as its database opening makes it (tables, indexes, seeded rows),
// made once: the plain code below starts each round from a copy.
void makeProgramSchemaTemplate(const QString& folder, const std::shared_ptr<Clock>& clock) {
    AppDatabase schema(folder, clock);
    runSync(schema.customSelectValue(QStringLiteral("SELECT 1")));
    schema.close();
}

// Where the plain code on the program's schema spent its time.
struct ProgramSchemaFloor {
    double links = 0;  // decode + insert of the link and tag pages, one commit
    double states = 0; // decode of the state pages, the differing states written, one commit
    double total = 0;  // and the states of every link encoded as the requests that send them back
};

// The same job as a first pass, done once by plain code on the program's file: the pages decoded
// and inserted with prepared statements in one transaction into the program's schema (its indexes
// on links included), opened as the program opens it (write-ahead log, synchronous=FULL, no
// checkpoint inside a commit); then the read-state pages decoded and the states that differ from
// what the link records brought written in a second transaction; then every link's state as it
// now stands encoded into the request bodies that send it back (500 records a request). The copy
// of the file and its opening come before the clock starts.
ProgramSchemaFloor programSchemaDecodeAndInsert(const QString& templateFolder, const QString& folder,
                                                const std::vector<QByteArray>& linkPages,
                                                const std::vector<QByteArray>& tagPages,
                                                const std::vector<QByteArray>& statePages) {
    const QString path = QDir(folder).filePath(QStringLiteral("quorvelin.db"));
    if (!QFile::copy(QDir(templateFolder).filePath(QStringLiteral("quorvelin.db")), path)) {
        std::fprintf(stderr, "cannot copy the schema template\n");
        std::exit(1);
    }
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db,
          "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), db, "journal");
    check(sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr), db, "synchronous");
    sqlite3_wal_autocheckpoint(db, 0);
    ProgramSchemaFloor out;
    const auto start = Steady::now();
    // Per link, in the order received: what its state record sent back is made of.
    struct LinkState {
        std::string id;
        bool isRead = false;
        Json readAt;
        std::string updatedAt;
        sqlite3_int64 version = 0;
    };
    std::vector<LinkState> states;
    std::unordered_map<std::string, size_t> stateAt;
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insertLink = prepareLinkInsert(db);
    const sqlite3_int64 now = QDateTime::currentSecsSinceEpoch();
    for (const QByteArray& body : linkPages) {
        const Json page = Json::parse(body.constBegin(), body.constEnd());
        for (const Json& r : page["data"]) {
            LinkState state;
            state.id = r.at("id").get<std::string>();
            const auto read = r.find("is_read");
            state.isRead = read != r.end() && read->is_boolean() && read->get<bool>();
            state.readAt = state.isRead ? r.value("read_at", Json()) : Json();
            state.updatedAt = r.value("updated_at", std::string());
            state.version = r.value("version", sqlite3_int64(0));
            insertLinkRecord(db, insertLink, r, now);
            stateAt[state.id] = states.size();
            states.push_back(std::move(state));
        }
    }
    sqlite3_finalize(insertLink);
    insertTagPages(db, tagPages);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    out.links = msSince(start);

    ReadStateWriter writer(db);
    forEachStateRecord(statePages, [&](const Json& r, const Json& linkId) {
        const auto known = stateAt.find(linkId.get_ref<const std::string&>());
        if (known == stateAt.end()) {
            return;
        }
        LinkState& state = states[known->second];
        const auto readAt = r.find("is_read");
        const bool isRead = readAt != r.end() && readAt->is_boolean() && readAt->get<bool>();
        const Json readAtValue = r.value("read_at", Json());
        if (state.isRead == isRead && state.readAt == readAtValue) {
            return;
        }
        state.isRead = isRead;
        state.readAt = readAtValue;
        writer.write(isRead,
                     readAtValue.is_string() ? std::optional<sqlite3_int64>(epochSeconds(readAtValue)) : std::nullopt,
                     linkId);
    });
    writer.finish();
    out.states = msSince(start);

    size_t sentBytes = 0;
    for (size_t from = 0; from < states.size(); from += 500) {
        Json records = Json::array();
        for (size_t i = from; i < std::min(states.size(), from + 500); ++i) {
            const LinkState& state = states[i];
            Json o = Json::object();
            o["link_id"] = state.id;
            o["is_read"] = state.isRead;
            if (state.readAt.is_string()) {
                o["read_at"] = state.readAt;
            }
            o["updated_at"] = state.updatedAt;
            o["version"] = state.version;
            records.push_back(std::move(o));
        }
        Json request = Json::object();
        request["records"] = std::move(records);
        sentBytes += request.dump().size();
    }
    out.total = msSince(start);
    if (sentBytes == 0 && !states.empty()) {
        std::fprintf(stderr, "no state encoded\n");
        std::exit(1);
    }
    sqlite3_close(db);
    return out;
}

// A file holding many entries of another workspace of the same user in kCategories categories: what
// the category list counts while a first pass brings in a workspace.
constexpr int kCategories = 30;
void makeCategoryTemplate(const QString& folder, const std::shared_ptr<Clock>& clock, int entries) {
    {
        AppDatabase schema(folder, clock);
        runSync(schema.customSelectValue(QStringLiteral("SELECT 1")));
        schema.close();
    }
    sqlite3* db = nullptr;
    check(sqlite3_open(QDir(folder).filePath(QStringLiteral("quorvelin.db")).toUtf8().constData(), &db), db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* category = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO categories (id, user_id, name, created_at) VALUES (?, ?, ?, 1)", -1,
                             &category, nullptr),
          db, "prepare categories");
    const QByteArray user = kUser.toUtf8();
    for (int c = 0; c < kCategories; ++c) {
        const QByteArray id = QStringLiteral("cat-%1").arg(c).toUtf8();
        const QByteArray name = QStringLiteral("Category %1").arg(c).toUtf8();
        sqlite3_bind_text(category, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(category, 2, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(category, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(category), db, "insert category");
        sqlite3_reset(category);
    }
    sqlite3_finalize(category);
    sqlite3_stmt* link = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO links (id, user_id, workspace_id, url, title, category_id, created_at, "
                             "updated_at) VALUES (?, ?, 'other-ws', ?, ?, ?, 1700000000, 1700000000)",
                             -1, &link, nullptr),
          db, "prepare links");
    for (int i = 0; i < entries; ++i) {
        const QByteArray id = QStringLiteral("other-%1").arg(i).toUtf8();
        const QByteArray url = QStringLiteral("https://other%1.example/page/%2").arg(i % 101).arg(i).toUtf8();
        const QByteArray title = QStringLiteral("Another entry %1").arg(i).toUtf8();
        const QByteArray categoryId = QStringLiteral("cat-%1").arg(i % kCategories).toUtf8();
        sqlite3_bind_text(link, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(link, 2, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(link, 3, url.constData(), int(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(link, 4, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(link, 5, categoryId.constData(), int(categoryId.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(link), db, "insert link");
        sqlite3_reset(link);
    }
    sqlite3_finalize(link);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

// What the category list did during a pass.
struct CategoryWatchLoad {
    int emissions = 0;
};

// One first full pass into a fresh database; the database is opened before the clock starts. With a
// template folder the pass starts from a copy of its file; with `watch` the category list's stream
// (the categories with their entry counts) is listened to throughout, as the running program does.
double fullPass(const QString& folder, const QString& apiBase, const std::shared_ptr<Clock>& clock,
                const std::shared_ptr<NetworkAccess>& network, int* pulled, const QString& templateFolder = {},
                CategoryWatchLoad* watch = nullptr) {
    if (!templateFolder.isEmpty() &&
        !QFile::copy(QDir(templateFolder).filePath(QStringLiteral("quorvelin.db")),
                     QDir(folder).filePath(QStringLiteral("quorvelin.db")))) {
        std::fprintf(stderr, "cannot copy the template\n");
        std::exit(1);
    }
    AppDatabase database(folder, clock);
    runSync(database.customSelectValue(QStringLiteral("SELECT 1")));
    CategoryRepositoryImpl categoryRepository(database.categoriesDao());
    std::optional<StreamSubscription> listening;
    int emitted = 0;
    if (watch) {
        listening.emplace(categoryRepository.watchAll(kUser).listen([&emitted](const QList<CategoryEntity>&) { ++emitted; }));
        // The first list is there before the pass starts.
        while (emitted == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        emitted = 0;
    }
    const bench::BenchSyncPass sync = bench::benchSyncPass(apiBase, network, clock, kToken, database);
    FullSyncService pass(sync.collaborators, std::make_shared<MobileDeviceRemoteSourceImpl>(sync.client));
    const auto start = Steady::now();
    passStart = start;
    auto onProgress = [start](const QString& phase, double) {
        if (std::getenv("SYNC_BENCH_PHASES")) {
            std::printf("  %-16s at %8.1f ms\n", phase.toUtf8().constData(), msSince(start));
        }
    };
    const SyncResult result =
        runSync(pass.performFullSync(kUser, QStringLiteral("bench-device"), kWorkspace, onProgress, true));
    const double ms = msSince(start);
    if (!result.success) {
        std::fprintf(stderr, "pass failed: %s\n", result.failedPhases.join(QLatin1Char(',')).toUtf8().constData());
        std::exit(1);
    }
    *pulled = result.pulled;
    if (watch) {
        watch->emissions = emitted;
        listening.reset();
    }
    return ms;
}


// ---- the tag phase over many tags ----------------------------------------------------------------------

constexpr int kListedLinks = 2000;

// Entries of the workspace the list shows, already in step with the server (nothing to push).
void seedListedLinks(AppDatabase& database) {
    auto seed = [](db::DbConnection& c) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1750000000, Qt::UTC);
        for (int i = 0; i < kListedLinks; ++i) {
            LinksCompanion link;
            link.id = QStringLiteral("listed-%1").arg(i);
            link.userId = kUser;
            link.workspaceId = std::optional<QString>(kWorkspace);
            link.url = std::optional<QString>(QStringLiteral("https://listed%1.example/page/%2").arg(i % 89).arg(i));
            link.title = QStringLiteral("Listed entry %1").arg(i);
            link.createdAt = at.addSecs(i);
            link.updatedAt = at;
            link.syncedAt = std::optional<QDateTime>(at);
            c.insert(link);
        }
    };
    bench::runSyncVoid(database.transaction(std::move(seed)));
}

// The server's tags already here under ids of their own (as another device made them before the two
// met), in capitals, each on a listed entry: the pass folds every one into the server's tag.
void seedSameNamedTags(AppDatabase& database, int tags) {
    auto seed = [tags](db::DbConnection& c) {
        for (int t = 0; t < tags; ++t) {
            TagsCompanion tag;
            tag.id = QStringLiteral("local-tag-%1").arg(t);
            tag.userId = kUser;
            tag.workspaceId = std::optional<QString>(kWorkspace);
            tag.name = QStringLiteral("AI TAG %1").arg(t);
            c.insert(tag);
            c.insert(LinkTagsCompanion::insert(QStringLiteral("listed-%1").arg(t % kListedLinks), tag.id.value()));
        }
    };
    bench::runSyncVoid(database.transaction(std::move(seed)));
}

// One read of the entry list as the home list makes it: issued, answered, how long it waited.
QCoro::Task<> readTheList(AppDatabase* database, std::vector<double>* waits, bool* busy) {
    *busy = true;
    const auto issued = Steady::now();
    const std::vector<LinkEntry> rows = co_await database->selectRows<LinkEntry>(
        QStringLiteral("SELECT * FROM links WHERE workspace_id = ? AND is_deleted = 0 ORDER BY created_at DESC"),
        {kWorkspace});
    waits->push_back(msSince(issued));
    if (rows.size() != static_cast<size_t>(kListedLinks)) {
        std::fprintf(stderr, "the list read %zu entries\n", rows.size());
        std::exit(1);
    }
    *busy = false;
}

struct TagPassTimes {
    double tagPhase = 0; // from the "tags" progress to the "links" progress
    double served = 0;   // of which the fake backend spent serving the tag pages and pushes
    double processor = 0; // the processor time of the whole process meanwhile, less the server's
    double pass = 0;
    double longestListWait = 0; // of the reads issued while the pass ran
    size_t listReads = 0;
};

// `servedMs` tells the processor time the fake backend has spent serving so far: it lists its tags
// anew for every page, which grows faster than the tags, and is left out of the pass's share.
TagPassTimes timedTagPass(FullSyncService& pass, AppDatabase& database, const std::function<double()>& servedMs) {
    TagPassTimes out;
    std::vector<double> waits;
    std::vector<QCoro::Task<>> reads;
    bool busy = false;
    QTimer reader;
    reader.setInterval(10);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (!busy) {
            reads.push_back(readTheList(&database, &waits, &busy));
        }
    });
    const auto start = Steady::now();
    std::optional<Steady::time_point> tagsAt;
    std::optional<Steady::time_point> linksAt;
    double servedAtTags = 0;
    double processorAtTags = 0;
    const auto processorMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    };
    auto onProgress = [&](const QString& phase, double) {
        if (phase == QStringLiteral("tags")) {
            servedAtTags = servedMs();
            processorAtTags = processorMs();
            tagsAt = Steady::now();
        } else if (phase == QStringLiteral("links")) {
            linksAt = Steady::now();
            out.served = servedMs() - servedAtTags;
            out.processor = processorMs() - processorAtTags - out.served;
        }
    };
    // SYNC_BENCH_TAGS_UNREAD=1: the pass alone, for comparison.
    if (!std::getenv("SYNC_BENCH_TAGS_UNREAD")) {
        reader.start();
    }
    const SyncResult result =
        runSync(pass.performFullSync(kUser, QStringLiteral("bench-device"), kWorkspace, onProgress, true));
    out.pass = msSince(start);
    reader.stop();
    while (busy) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (!result.success || !tagsAt || !linksAt) {
        std::fprintf(stderr, "tag pass failed: %s\n", result.failedPhases.join(QLatin1Char(',')).toUtf8().constData());
        std::exit(1);
    }
    out.tagPhase = std::chrono::duration<double, std::milli>(*linksAt - *tagsAt).count();
    out.listReads = waits.size();
    for (double w : waits) {
        out.longestListWait = std::max(out.longestListWait, w);
    }
    return out;
}

// A fake backend served from a thread of its own, as a real server answers beside the program: what
// is asked of it runs on that thread, and it goes with this object.
class ServedBackend {
public:
    template <typename SetUp>
    ServedBackend(const std::shared_ptr<Clock>& clock, SetUp setUp) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [&]() {
                m_backend = new test::FakeBackend(clock);
                m_backend->listen();
                m_backend->addUser(kUser, kToken, kWorkspace);
                setUp(*m_backend);
                m_apiBase = m_backend->apiBase();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServedBackend() {
        run([](test::FakeBackend& backend) { delete &backend; });
        m_thread.quit();
        m_thread.wait();
    }
    ServedBackend(const ServedBackend&) = delete;
    ServedBackend& operator=(const ServedBackend&) = delete;

    // Runs fn(backend) on the server's thread and waits for it.
    template <typename Fn>
    void run(Fn fn) {
        QMetaObject::invokeMethod(&m_context, [&]() { fn(*m_backend); }, Qt::BlockingQueuedConnection);
    }
    const QString& apiBase() const { return m_apiBase; }

private:
    QThread m_thread;
    QObject m_context;
    test::FakeBackend* m_backend = nullptr;
    QString m_apiBase;
};

int tagPassBench(int rounds, const std::shared_ptr<Clock>& clock) {
    const int sizes[] = {1000, 2000, 4000, 10000};
    std::printf("full pass over many server tags, %d entries listed, the list read every 10 ms; %d rounds\n",
                kListedLinks, rounds);
    std::vector<double> firstMedians;
    std::vector<double> againMedians;
    std::vector<double> firstClientMedians;
    std::vector<double> againClientMedians;
    std::vector<double> foldMedians;
    std::vector<double> processorMedians[3];
    double worstWait = 0;
    for (const int tags : sizes) {
        ServedBackend server(clock, [&](test::FakeBackend& backend) {
            for (int t = 0; t < tags; ++t) {
                backend.putTag(serverTag(t, QStringLiteral("AI tag %1").arg(t)));
            }
        });
        const QString& apiBase = server.apiBase();
        const auto network = std::make_shared<NetworkAccess>();
        const auto servedMs = [&]() {
            double ms = 0;
            server.run([&](test::FakeBackend& backend) {
                ms = std::chrono::duration<double, std::milli>(backend.http().servingTime()).count();
            });
            return ms;
        };
        std::vector<double> first, again, firstClient, againClient, longestWaits, folds;
        std::vector<double> processor[3];
        for (int r = 0; r < rounds; ++r) {
            QTemporaryDir dir;
            AppDatabase database(dir.path(), clock);
            seedListedLinks(database);
            const bench::BenchSyncPass sync = bench::benchSyncPass(apiBase, network, clock, kToken, database);
            FullSyncService pass(sync.collaborators, std::make_shared<MobileDeviceRemoteSourceImpl>(sync.client));
            const TagPassTimes one = timedTagPass(pass, database, servedMs);
            const TagPassTimes two = timedTagPass(pass, database, servedMs);
            first.push_back(one.tagPhase);
            again.push_back(two.tagPhase);
            processor[0].push_back(one.processor);
            processor[1].push_back(two.processor);
            firstClient.push_back(one.tagPhase - one.served);
            againClient.push_back(two.tagPhase - two.served);
            worstWait = std::max({worstWait, one.longestListWait, two.longestListWait});
            longestWaits.push_back(std::max(one.longestListWait, two.longestListWait));
            std::printf("%5d tags round %d: first pass: tags %7.1f ms, less the server's %7.1f ms (pass %7.1f ms), "
                        "%3zu list reads, longest wait %6.1f ms   second pass: tags %7.1f ms, less the server's %7.1f ms "
                        "(pass %7.1f ms), %3zu list reads, longest wait %6.1f ms\n",
                        tags, r + 1, one.tagPhase, one.tagPhase - one.served, one.pass, one.listReads,
                        one.longestListWait, two.tagPhase, two.tagPhase - two.served, two.pass, two.listReads,
                        two.longestListWait);
            database.close();
            // A first pass onto the same tags made here under other ids.
            QTemporaryDir foldDir;
            AppDatabase folding(foldDir.path(), clock);
            seedListedLinks(folding);
            seedSameNamedTags(folding, tags);
            const bench::BenchSyncPass foldSync = bench::benchSyncPass(apiBase, network, clock, kToken, folding);
            FullSyncService foldPass(foldSync.collaborators, std::make_shared<MobileDeviceRemoteSourceImpl>(foldSync.client));
            const TagPassTimes three = timedTagPass(foldPass, folding, servedMs);
            folds.push_back(three.tagPhase - three.served);
            processor[2].push_back(three.processor);
            worstWait = std::max(worstWait, three.longestListWait);
            longestWaits.back() = std::max(longestWaits.back(), three.longestListWait);
            std::printf("            onto same-named tags: tags %7.1f ms, less the server's %7.1f ms (pass %7.1f ms), "
                        "%3zu list reads, longest wait %6.1f ms\n",
                        three.tagPhase, three.tagPhase - three.served, three.pass, three.listReads,
                        three.longestListWait);
            folding.close();
        }
        foldMedians.push_back(bench::median(folds));
        for (int k = 0; k < 3; ++k) {
            processorMedians[k].push_back(bench::median(processor[k]));
        }
        std::printf("%5d tags median processor time of the tag phase, less the server's: first pass %.1f ms, second "
                    "pass %.1f ms, onto same-named tags %.1f ms\n",
                    tags, processorMedians[0].back(), processorMedians[1].back(), processorMedians[2].back());
        firstMedians.push_back(bench::median(first));
        againMedians.push_back(bench::median(again));
        firstClientMedians.push_back(bench::median(firstClient));
        againClientMedians.push_back(bench::median(againClient));
        std::printf("%5d tags median: first pass's tags %.1f ms (less the server's %.1f ms), second pass's tags %.1f "
                    "ms (less the server's %.1f ms), onto same-named tags less the server's %.1f ms; longest wait of "
                    "a list read in a round %.1f ms\n",
                    tags, firstMedians.back(), firstClientMedians.back(), againMedians.back(), againClientMedians.back(),
                    foldMedians.back(), bench::median(longestWaits));
    }
    for (size_t i = 1; i < std::size(sizes); ++i) {
        const double factor = double(sizes[i]) / double(sizes[i - 1]);
        // The cost of one doubling at this step: the ratio taken to the power 1 / log2(factor).
        const auto perDoubling = [factor](double ratio) { return std::pow(ratio, 1.0 / std::log2(factor)); };
        const double firstRatio = firstMedians[i] / firstMedians[i - 1];
        const double againRatio = againMedians[i] / againMedians[i - 1];
        const double firstClientRatio = firstClientMedians[i] / firstClientMedians[i - 1];
        const double againClientRatio = againClientMedians[i] / againClientMedians[i - 1];
        const double foldRatio = foldMedians[i] / foldMedians[i - 1];
        std::printf("%5d -> %5d tags: first pass %.2fx (%.2fx a doubling), less the server's %.2fx (%.2fx a doubling); "
                    "second pass %.2fx (%.2fx a doubling), less the server's %.2fx (%.2fx a doubling); onto same-named "
                    "tags less the server's %.2fx (%.2fx a doubling)\n",
                    sizes[i - 1], sizes[i], firstRatio, perDoubling(firstRatio), firstClientRatio,
                    perDoubling(firstClientRatio), againRatio, perDoubling(againRatio), againClientRatio,
                    perDoubling(againClientRatio), foldRatio, perDoubling(foldRatio));
        std::printf("               processor time: first pass %.2fx a doubling, second pass %.2fx, onto same-named "
                    "tags %.2fx\n",
                    perDoubling(processorMedians[0][i] / processorMedians[0][i - 1]),
                    perDoubling(processorMedians[1][i] / processorMedians[1][i - 1]),
                    perDoubling(processorMedians[2][i] / processorMedians[2][i - 1]));
    }
    std::printf("longest wait of a list read during any pass: %.1f ms\n", worstWait);
    return 0;
}


// ---- the differential pass over many changed tags ------------------------------------------------------

// The UI thread's longest stretch away from its event loop: a timer due every millisecond notes the
// gaps between its turns.
class UiHeartbeat {
public:
    UiHeartbeat() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Steady::now();
            const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
            if (gap > m_longest) {
                m_longest = gap;
                m_longestEndsAt = std::chrono::duration<double, std::milli>(now - m_start).count();
            }
            m_last = now;
        });
    }
    void start() {
        m_start = m_last = Steady::now();
        m_longest = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longest() const { return m_longest; }
    // When the longest stretch ended, from the start.
    double longestEndsAt() const { return m_longestEndsAt; }

private:
    QTimer m_timer;
    Steady::time_point m_start;
    Steady::time_point m_last;
    double m_longest = 0;
    double m_longestEndsAt = 0;
};

struct DiffPassTimes {
    double pass = 0;
    double longestListWait = 0;
    size_t listReads = 0;
    double longestUiStretch = 0;
    double stretchEndsAt = 0;
    int pulled = 0;
};

// One differential pass with the entry list read every 10 ms from the UI thread throughout.
DiffPassTimes timedDiffPass(DifferentialSyncService& pass, AppDatabase& database) {
    DiffPassTimes out;
    std::vector<double> waits;
    std::vector<QCoro::Task<>> reads;
    bool busy = false;
    QTimer reader;
    reader.setInterval(10);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (!busy) {
            reads.push_back(readTheList(&database, &waits, &busy));
        }
    });
    UiHeartbeat heartbeat;
    const auto start = Steady::now();
    passStart = start;
    auto onProgress = [start](const QString& phase, double) {
        if (std::getenv("SYNC_BENCH_PHASES")) {
            std::printf("  %-16s at %8.1f ms\n", phase.toUtf8().constData(), msSince(start));
        }
    };
    if (!std::getenv("SYNC_BENCH_TAGS_UNREAD")) {
        reader.start();
    }
    heartbeat.start();
    const SyncResult result =
        runSync(pass.performDifferentialSync(kUser, QStringLiteral("bench-device"), kWorkspace, onProgress));
    out.pass = msSince(start);
    heartbeat.stop();
    reader.stop();
    while (busy) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (!result.success) {
        std::fprintf(stderr, "differential pass failed: %s\n",
                     result.failedPhases.join(QLatin1Char(',')).toUtf8().constData());
        std::exit(1);
    }
    out.pulled = result.pulled;
    out.listReads = waits.size();
    for (double w : waits) {
        out.longestListWait = std::max(out.longestListWait, w);
    }
    out.longestUiStretch = heartbeat.longest();
    out.stretchEndsAt = heartbeat.longestEndsAt();
    return out;
}

// Waits out the current second: what the server changed before it lies below the cursor a pass
// records after it.
void passTheSecond() {
    QThread::msleep(1100);
}

int diffPassBench(int rounds, const std::shared_ptr<Clock>& clock) {
    const int sizes[] = {1000, 2000, 5000, 10000};
    const int changedLinks = std::getenv("SYNC_BENCH_DIFF_LINKS") ? std::atoi(std::getenv("SYNC_BENCH_DIFF_LINKS")) : 20;
    const bool perList = std::getenv("SYNC_BENCH_DIFF_PER_LIST") != nullptr;
    std::printf("differential pass after the server renamed N tags and %d links, %d entries listed, the list read "
                "every 10 ms; changes pulled %s; %d rounds\n",
                changedLinks, kListedLinks, perList ? "list by list" : "in one delta page", rounds);
    std::vector<double> passMedians;
    double worstWait = 0;
    double worstStretch = 0;
    for (const int tags : sizes) {
        ServedBackend server(clock, [&](test::FakeBackend& backend) {
            if (perList) {
                backend.setDeltaAvailable(false);
            } else {
                backend.setDeltaLimit(std::max(tags, kListedLinks) + 1);
            }
            for (int t = 0; t < tags; ++t) {
                backend.putTag(serverTag(t, QStringLiteral("AI tag %1").arg(t)));
            }
            for (int i = 0; i < kListedLinks; ++i) {
                backend.putLink(benchLink(i));
            }
        });
        const QString& apiBase = server.apiBase();
        const auto network = std::make_shared<NetworkAccess>();
        std::vector<double> passes, waits, stretches;
        // The fake server stamps each record a millisecond after the one before, so the records just
        // put run ahead of its clock; a full pass before the clock caught up would find the entries
        // changed again in the differential pass after it, more or fewer as the clock catches up, and
        // the rounds would not measure the same pass. (The first round's pass still pulls the entries
        // once more: the first device's full pass sends their read states, which the server stamps.)
        QThread::msleep(static_cast<unsigned long>(tags + kListedLinks));
        for (int r = 0; r < rounds; ++r) {
            passTheSecond();
            QTemporaryDir dir;
            AppDatabase database(dir.path(), clock);
            runSync(database.customSelectValue(QStringLiteral("SELECT 1")));
            const bench::BenchSyncPass sync = bench::benchSyncPass(apiBase, network, clock, kToken, database);
            FullSyncService full(sync.collaborators, std::make_shared<MobileDeviceRemoteSourceImpl>(sync.client));
            const SyncResult first =
                runSync(full.performFullSync(kUser, QStringLiteral("bench-device"), kWorkspace, {}, true));
            if (!first.success) {
                std::fprintf(stderr, "full pass failed\n");
                return 1;
            }
            passTheSecond();
            // The server renames every tag and changes some of the links, as AI tagging does.
            server.run([&](test::FakeBackend& backend) {
                const std::string now = backend.serverTime().toString(Qt::ISODateWithMs).toStdString();
                for (int t = 0; t < tags; ++t) {
                    Json tag = serverTag(t, QStringLiteral("AI tag %1 round %2").arg(t).arg(r + 1));
                    tag["version"] = 2 + r;
                    tag["updated_at"] = now;
                    backend.putTag(std::move(tag));
                }
                for (int i = 0; i < changedLinks; ++i) {
                    Json fields = Json::object();
                    fields["title"] = QStringLiteral("Article %1, retitled in round %2").arg(i).arg(r + 1).toStdString();
                    fields["version"] = 10 + r;
                    fields["updated_at"] = now;
                    backend.patchLink(QStringLiteral("link-%1").arg(i, 6, 10, QLatin1Char('0')), fields);
                }
            });
            auto softDeletes = std::make_shared<SoftDeleteSync>(database, sync.collaborators.linkRemote,
                                                                sync.collaborators.tagRemote,
                                                                []() -> QCoro::Task<QString> { co_return QString(); });
            DifferentialSyncService diff(sync.collaborators, sync.client, softDeletes, nullptr);
            const DiffPassTimes t = timedDiffPass(diff, database);
            passes.push_back(t.pass);
            waits.push_back(t.longestListWait);
            stretches.push_back(t.longestUiStretch);
            worstWait = std::max(worstWait, t.longestListWait);
            worstStretch = std::max(worstStretch, t.longestUiStretch);
            std::printf("%5d tags round %d: pass %8.1f ms (pulled %d), %3zu list reads, longest wait %7.1f ms, longest "
                        "UI-thread stretch %7.1f ms (ending at %.1f ms)\n",
                        tags, r + 1, t.pass, t.pulled, t.listReads, t.longestListWait, t.longestUiStretch,
                        t.stretchEndsAt);
            database.close();
        }
        passMedians.push_back(bench::median(passes));
        std::printf("%5d tags median: pass %.1f ms, longest list wait %.1f ms, longest UI-thread stretch %.1f ms\n", tags,
                    passMedians.back(), bench::median(waits), bench::median(stretches));
    }
    for (size_t i = 1; i < std::size(sizes); ++i) {
        const double factor = double(sizes[i]) / double(sizes[i - 1]);
        const double ratio = passMedians[i] / passMedians[i - 1];
        std::printf("%5d -> %5d tags: pass %.2fx (%.2fx a doubling)\n", sizes[i - 1], sizes[i], ratio,
                    std::pow(ratio, 1.0 / std::log2(factor)));
    }
    std::printf("longest wait of a list read during any pass: %.1f ms; longest UI-thread stretch: %.1f ms\n", worstWait,
                worstStretch);
    return 0;
}

} // namespace

// ---- a full pass over copies whose place the server cannot tell ----------------------------------------

constexpr int kCopyBenchLinks = 2000;
constexpr int kCopyBenchCopies = 1000;

// Rows of the content of listed links under ids of their own, sent once and edited since: the pass
// asks where the server files them, and the server fails every such question.
void seedAcknowledgedCopies(AppDatabase& database) {
    auto seed = [](db::DbConnection& c) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1750000000, Qt::UTC);
        for (int i = 0; i < kCopyBenchCopies; ++i) {
            const Json listed = benchLink(i);
            LinksCompanion copy;
            copy.id = QStringLiteral("copy-%1").arg(i);
            copy.userId = kUser;
            copy.workspaceId = std::optional<QString>(kWorkspace);
            copy.url = std::optional<QString>(QString::fromStdString(listed["url"].get<std::string>()));
            copy.title = QStringLiteral("Copy %1").arg(i);
            copy.contentHash =
                std::optional<QString>(QString::fromStdString(listed["content_hash"].get<std::string>()));
            copy.createdAt = at;
            copy.updatedAt = at.addSecs(60);
            copy.syncedAt = std::optional<QDateTime>(at);
            copy.version = 2;
            c.insert(copy);
        }
    };
    bench::runSyncVoid(database.transaction(std::move(seed)));
}

// A first full pass (with the API client, so the pass may ask where the server files a row) into a
// fresh file, with or without the copies.
double copiesPass(const QString& apiBase, const std::shared_ptr<Clock>& clock,
                  const std::shared_ptr<NetworkAccess>& network, bool withCopies) {
    QTemporaryDir dir;
    AppDatabase database(dir.path(), clock);
    runSync(database.customSelectValue(QStringLiteral("SELECT 1")));
    if (withCopies) {
        seedAcknowledgedCopies(database);
    }
    const bench::BenchSyncPass sync = bench::benchSyncPass(apiBase, network, clock, kToken, database);
    FullSyncService pass(sync.collaborators, std::make_shared<MobileDeviceRemoteSourceImpl>(sync.client), {},
                         sync.client);
    const auto start = Steady::now();
    const SyncResult result =
        runSync(pass.performFullSync(kUser, QStringLiteral("bench-device"), kWorkspace, {}, true));
    const double ms = msSince(start);
    if (!result.success) {
        std::fprintf(stderr, "pass failed: %s\n",
                     result.failedPhases.join(QLatin1Char(',')).toUtf8().constData());
        std::exit(1);
    }
    return ms;
}

int copiesBench(int rounds, const std::shared_ptr<Clock>& clock) {
    ServedBackend server(clock, [](test::FakeBackend& backend) {
        for (int i = 0; i < kCopyBenchLinks; ++i) {
            backend.putLink(benchLink(i));
        }
        backend.failAlways(QStringLiteral("GET /links/{id}"), test::FakeFault::withStatus(500));
    });
    const auto network = std::make_shared<NetworkAccess>();
    copiesPass(server.apiBase(), clock, network, false); // warm-up
    std::vector<double> without;
    std::vector<double> with;
    int asked = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool copiesFirst = round % 2 == 1;
        for (int form = 0; form < 2; ++form) {
            const bool copies = (form == 0) == copiesFirst;
            server.run([](test::FakeBackend& backend) { backend.clearRequests(); });
            (copies ? with : without).push_back(copiesPass(server.apiBase(), clock, network, copies));
            if (copies) {
                server.run([&asked](test::FakeBackend& backend) {
                    asked += backend.count(QStringLiteral("GET /links/{id}"));
                });
            }
        }
    }
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    const double medianWithout = without[without.size() / 2];
    const double medianWith = with[with.size() / 2];
    std::printf(
        "full pass, %d listed links: without copies %.1f ms, with %d copies whose look-ups fail %.1f ms "
        "(median of %d; ratio %.2f); look-ups asked %d in %d pass(es)\n",
        kCopyBenchLinks, medianWithout, kCopyBenchCopies, medianWith, rounds, medianWith / medianWithout,
        asked, rounds);
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "copies") {
        AppLogger::setOutputSink([](const QString&) {});
        return copiesBench(argc > 2 ? std::atoi(argv[2]) : 5, makeSystemClock());
    }
    if (argc > 1 && std::string(argv[1]) == "tags") {
        AppLogger::setOutputSink([](const QString&) {});
        return tagPassBench(argc > 2 ? std::atoi(argv[2]) : 3, makeSystemClock());
    }
    if (argc > 1 && std::string(argv[1]) == "diff") {
        AppLogger::setOutputSink([](const QString& line) {
            if (std::getenv("SYNC_BENCH_PHASES")) {
                std::printf("  at %8.1f ms  %s\n", msSince(passStart), line.toUtf8().constData());
            }
        });
        return diffPassBench(argc > 2 ? std::atoi(argv[2]) : 3, makeSystemClock());
    }
    const int links = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // The process's real clock: the fake backend reads it from its own thread, the pass from this one.
    const std::shared_ptr<Clock> clock = makeSystemClock();
    // Quiet: the pass logs a few lines per phase; with SYNC_BENCH_PHASES they show, timed from the start.
    AppLogger::setOutputSink([](const QString& line) {
        if (std::getenv("SYNC_BENCH_PHASES")) {
            std::printf("  %-16s at %8.1f ms  %s\n", "", msSince(passStart), line.toUtf8().constData());
        }
    });

    ServedBackend server(clock, [&](test::FakeBackend& backend) {
        for (int t = 0; t < kTags; ++t) {
            backend.putTag(serverTag(t, QStringLiteral("tag-%1").arg(t)));
        }
        // Every link has a read state on the server, so each round pulls and pushes the same.
        for (int i = 0; i < links; ++i) {
            const Json link = benchLink(i);
            backend.putLink(link);
            backend.setUserState(kUser, QString::fromStdString(link["id"].get<std::string>()), i % 3 == 0);
        }
    });
    const QString& apiBase = server.apiBase();

    QNetworkAccessManager nam;
    const auto network = std::make_shared<NetworkAccess>();
    const std::vector<QByteArray> linkPages = fetchPages(nam, apiBase, QStringLiteral("/links"));
    const std::vector<QByteArray> tagPages = fetchPages(nam, apiBase, QStringLiteral("/tags"));
    listUrls.push_back(QUrl(apiBase + QStringLiteral("/link-user-state?updated_after=1970-01-01T00%3A00%3A00.000Z"
                                                     "&workspace_id=") + kWorkspace));

    // One pass untimed against the fake backend, its requests sent again to record the answers; a
    // replaying server on a thread of its own gives those answers back from memory.
    server.run([&](test::FakeBackend& backend) { backend.clearRequests(); });
    {
        QTemporaryDir warmDir;
        int pulled = 0;
        (void)fullPass(warmDir.path(), apiBase, clock, network, &pulled);
    }
    QList<test::RecordedRequest> passRequests;
    server.run([&](test::FakeBackend& backend) { passRequests = backend.requests(QStringLiteral("*")); });
    QString backendBase;
    server.run([&](test::FakeBackend& backend) { backendBase = backend.baseUrl().toString(); });
    const std::vector<RecordedAnswer> answers = recordAnswers(nam, backendBase, passRequests);
    // The read-state pages the pass pulls, for the plain code to decode as well.
    std::vector<QByteArray> statePages;
    for (const RecordedAnswer& a : answers) {
        if (a.method == "GET" && a.path.endsWith(QStringLiteral("/link-user-state"))) {
            statePages.push_back(a.response.body);
        }
        if (std::getenv("SYNC_BENCH_PHASES")) {
            std::printf("  request %s %s: %d, %lld bytes\n", a.method.constData(), a.path.toUtf8().constData(),
                        a.response.status, static_cast<long long>(a.response.body.size()));
        }
    }
    QThread replayThread;
    replayThread.start();
    QObject replayContext;
    replayContext.moveToThread(&replayThread);
    test::FakeHttpServer* replay = nullptr;
    QString replayApiBase;
    QMetaObject::invokeMethod(
        &replayContext,
        [&]() {
            replay = new test::FakeHttpServer();
            replay->listen();
            replayApiBase = replay->baseUrl().toString() + QUrl(apiBase).path();
        },
        Qt::BlockingQueuedConnection);
    const auto replayPass = [&](const QString& folder, int* pulled) {
        QMetaObject::invokeMethod(
            &replayContext,
            [&]() {
                replay->clearRequests();
                for (const RecordedAnswer& a : answers) {
                    replay->enqueue(a.method, a.path, a.response);
                }
            },
            Qt::BlockingQueuedConnection);
        const double ms = fullPass(folder, replayApiBase, clock, network, pulled);
        int served = 0;
        QMetaObject::invokeMethod(
            &replayContext, [&]() { served = replay->requestCount(); }, Qt::BlockingQueuedConnection);
        if (served != static_cast<int>(answers.size())) {
            std::fprintf(stderr, "the replayed pass made %d requests, the recorded one %zu\n", served, answers.size());
            std::exit(1);
        }
        return ms;
    };

    // SYNC_BENCH_CATEGORIES=<entries>: the client's side also runs from a file that already holds that
    // many entries of another workspace in 30 categories, once with the category list listening and
    // once without.
    const int categoryEntries = std::getenv("SYNC_BENCH_CATEGORIES") ? std::atoi(std::getenv("SYNC_BENCH_CATEGORIES")) : 0;
    QTemporaryDir templateDir;
    QTemporaryDir schemaTemplateDir;
    makeProgramSchemaTemplate(schemaTemplateDir.path(), clock);
    if (categoryEntries > 0) {
        makeCategoryTemplate(templateDir.path(), clock, categoryEntries);
    }
    std::printf("first full pass of %d links with %d tags, %d rounds; %zu requests a pass, %zu read-state page(s)\n",
                links, kTags, rounds, answers.size(), statePages.size());
    std::vector<double> passTimes, replayTimes, plainTimes, plainAllTimes, ratios, replayRatios, replayAllRatios,
        serverTimes, listedTimes, watchedTimes, watchRatios, floorTimes, floorLinkTimes, floorStateTimes, floorRatios;
    for (int r = 0; r < rounds; ++r) {
        QTemporaryDir passDir;
        QTemporaryDir replayDir;
        QTemporaryDir plainDir;
        QTemporaryDir floorDir;
        int pulled = 0;
        int replayPulled = 0;
        double pass = 0, client = 0, plain = 0, plainAll = 0;
        ProgramSchemaFloor floor;
        for (int k = 0; k < 4; ++k) {
            switch ((k + r) % 4) {
            case 0: pass = fullPass(passDir.path(), apiBase, clock, network, &pulled); break;
            case 1: client = replayPass(replayDir.path(), &replayPulled); break;
            case 2:
                floor = programSchemaDecodeAndInsert(schemaTemplateDir.path(), floorDir.path(), linkPages, tagPages,
                                                     statePages);
                break;
            default:
                plain = plainDecodeAndInsert(plainDir.filePath(QStringLiteral("plain.db")), linkPages, tagPages, statePages,
                                             &plainAll);
                break;
            }
        }
        if (replayPulled != pulled) {
            std::fprintf(stderr, "the replayed pass pulled %d, the fake backend's %d\n", replayPulled, pulled);
            return 1;
        }
        const double server = serverAndTransfer(nam);
        passTimes.push_back(pass);
        replayTimes.push_back(client);
        plainTimes.push_back(plain);
        plainAllTimes.push_back(plainAll);
        ratios.push_back(pass / plain);
        replayRatios.push_back(client / plain);
        replayAllRatios.push_back(client / plainAll);
        serverTimes.push_back(server);
        floorTimes.push_back(floor.total);
        floorLinkTimes.push_back(floor.links);
        floorStateTimes.push_back(floor.states - floor.links);
        floorRatios.push_back(client / floor.total);
        std::printf("round %d: pass %8.1f ms (pulled %d)   client's side %8.1f ms   decode + sqlite3 %7.1f ms, with "
                    "the read states %7.1f ms   ratios: pass %.2fx, client's side %.2fx, client's side / with the read "
                    "states %.2fx   (lists served and sent %.1f ms)\n",
                    r + 1, pass, pulled, client, plain, plainAll, pass / plain, client / plain, client / plainAll, server);
        std::printf("  on the program's schema: decode + sqlite3 %7.1f ms, the read states %6.1f ms, the states to send "
                    "%6.1f ms, all %7.1f ms   client's side / all %.2fx\n",
                    floor.links, floor.states - floor.links, floor.total - floor.states, floor.total, client / floor.total);
        if (categoryEntries > 0) {
            double plainFile = 0, watched = 0;
            CategoryWatchLoad load;
            for (int k = 0; k < 2; ++k) {
                QTemporaryDir dir;
                int n = 0;
                QMetaObject::invokeMethod(
                    &replayContext,
                    [&]() {
                        replay->clearRequests();
                        for (const RecordedAnswer& a : answers) {
                            replay->enqueue(a.method, a.path, a.response);
                        }
                    },
                    Qt::BlockingQueuedConnection);
                if ((k + r) % 2 == 0) {
                    plainFile = fullPass(dir.path(), replayApiBase, clock, network, &n, templateDir.path());
                } else {
                    watched = fullPass(dir.path(), replayApiBase, clock, network, &n, templateDir.path(), &load);
                }
            }
            listedTimes.push_back(plainFile);
            watchedTimes.push_back(watched);
            watchRatios.push_back(watched / plainFile);
            std::printf("  with %d other entries in %d categories: client's side %.1f ms, with the category list "
                        "listening %.1f ms (%d lists delivered during the pass), ratio %.2fx\n",
                        categoryEntries, kCategories, plainFile, watched, load.emissions, watched / plainFile);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto median = [](std::vector<double> v) { return bench::median(std::move(v)); };
    auto lowest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto highest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("median: pass %.1f ms, client's side %.1f ms, decode + sqlite3 %.1f ms, with the read states %.1f ms; "
                "lists served and sent %.1f ms\n",
                median(passTimes), median(replayTimes), median(plainTimes), median(plainAllTimes), median(serverTimes));
    std::printf("median: pass / decode + sqlite3 %.2fx (%.2f-%.2f), client's side / decode + sqlite3 %.2fx "
                "(%.2f-%.2f), client's side / with the read states %.2fx (%.2f-%.2f)\n",
                median(ratios), lowest(ratios), highest(ratios), median(replayRatios), lowest(replayRatios),
                highest(replayRatios), median(replayAllRatios), lowest(replayAllRatios), highest(replayAllRatios));
    std::printf("median on the program's schema: decode + sqlite3 %.1f ms, the read states %.1f ms, all with the states "
                "to send %.1f ms; client's side / all %.2fx (%.2f-%.2f)\n",
                median(floorLinkTimes), median(floorStateTimes), median(floorTimes), median(floorRatios),
                lowest(floorRatios), highest(floorRatios));
    if (categoryEntries > 0) {
        std::printf("median with %d other entries: client's side %.1f ms, with the category list listening %.1f ms, "
                    "ratio %.2fx (%.2f-%.2f)\n",
                    categoryEntries, median(listedTimes), median(watchedTimes), median(watchRatios),
                    lowest(watchRatios), highest(watchRatios));
    }

    QMetaObject::invokeMethod(&replayContext, [&]() { delete replay; }, Qt::BlockingQueuedConnection);
    replayThread.quit();
    replayThread.wait();
    return 0;
}

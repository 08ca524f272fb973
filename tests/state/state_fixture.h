#pragma once

// The screen state's tests run over the real repositories on a database file in a fresh folder,
// with the real mobile client against the fake server on 127.0.0.1, all on a fake clock. The
// session (current user and workspaces) is set by the test, as the authentication and workspace
// state would.

#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "services/repositories/category_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/link_sync_hooks.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/files/local_file_service.h"
#include "state/common/session_scope.h"

#include "services/repositories/repository_fixture.h"
#include "core/domain/fakes/fake_auth_repository.h"
#include "support/memory_preferences_store.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <optional>

namespace qn::test {

inline const QString kUserA = QStringLiteral("user-a");
inline const QString kTeamId = QStringLiteral("team-1");

// Gives moved or copied entries their tags; a test can hold it to stand between the server's
// answer and the end of the operation.
class GateRebinder final : public LinkTagRebinder {
public:
    QCoro::Task<> rebindLinkTagsToWorkspace(QString, QString, QString, QString) override {
        ++calls;
        if (m_gate) {
            QFuture<void> gate = m_gate->future();
            co_await gate;
        }
    }
    // From now on each rebind waits until release().
    void hold() {
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
    void release() {
        if (auto gate = std::exchange(m_gate, nullptr)) {
            gate->finish();
        }
    }
    int calls = 0;

private:
    std::shared_ptr<QPromise<void>> m_gate;
};

class StateTest : public RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        const QString folder = tempPath();
        files = std::make_shared<LocalFileService>([folder]() -> QCoro::Task<QString> { co_return folder; });
        auth = FakeAuthRepository::signedIn(kUserA);
        auth->user.reset();
        remote = std::make_shared<MobileLinkRemoteSourceImpl>(client);
        LinkRepositoryDeps deps;
        deps.linksDao = &db().linksDao();
        deps.tagsDao = &db().tagsDao();
        deps.files = files;
        deps.remote = remote;
        deps.auth = auth;
        deps.tagRebinder = rebinder;
        deps.preferences = preferences;
        deps.clock = clock;
        deps.tasks = tasks;
        deps.imageOptimizer = ImageOptimizer(tempPath());
        deps.deviceLocale = AppLocale(QStringLiteral("en"));
        links = std::make_shared<LinkRepositoryImpl>(std::move(deps));
        tags = std::make_shared<TagRepositoryImpl>(db().tagsDao(), tasks);
        categories = std::make_shared<CategoryRepositoryImpl>(db().categoriesDao());
        session = std::make_unique<SessionScope>();
    }

    void TearDown() override {
        // State objects go before the repositories and the database they watch.
        session.reset();
        RepositoryTest::TearDown();
    }

    // Signs the user in (or out, with none) for the repositories and the session alike.
    void signIn(const std::optional<QString>& userId) {
        if (userId) {
            auth->user = UserEntity{*userId, QStringLiteral("a@example.org"), QStringLiteral("Ann"), std::nullopt};
        } else {
            auth->user.reset();
        }
        session->setCurrentUser(auth->user);
    }

public:
    static LinkEntity entry(const QString& id, const QString& userId, std::optional<QString> workspaceId,
                            int createdSecond = 0) {
        LinkEntity link;
        link.id = id;
        link.userId = userId;
        link.workspaceId = std::move(workspaceId);
        link.url = QStringLiteral("https://example.org/") + id;
        link.title = QStringLiteral("Title ") + id;
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("none");
        link.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC).addSecs(createdSecond);
        link.updatedAt = link.createdAt;
        return link;
    }

protected:
    void save(const LinkEntity& link) { await(links->saveLink(link)); }

    std::shared_ptr<LocalFileService> files;
    std::shared_ptr<GateRebinder> rebinder = std::make_shared<GateRebinder>();
    std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<FakeAuthRepository> auth;
    std::shared_ptr<MobileLinkRemoteSourceImpl> remote;
    std::shared_ptr<LinkRepositoryImpl> links;
    std::shared_ptr<TagRepositoryImpl> tags;
    std::shared_ptr<CategoryRepositoryImpl> categories;
    std::unique_ptr<SessionScope> session;
};

} // namespace qn::test

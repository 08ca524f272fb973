#pragma once

// The browsing screens over a real run of a guest: entries, tags and categories written through
// the real repositories (categories, which the application only receives, straight into the
// database), and the filter bar loaded into the window the way the home screen places it.

#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/tables.h"
#include "services/repositories/category_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "state/home/link_list_model.h"

#include "support/screen_harness.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <algorithm>
#include <functional>

namespace qn::test {

class BrowseScreenTest : public ScreenHarness {
protected:
    void TearDown() override {
        m_loaded.reset();
        ScreenHarness::TearDown();
    }

    // An entry of the guest without a workspace; `second` orders them (later is newer).
    LinkEntity entry(const QString& id, const QString& title, int second = 0) const {
        LinkEntity link;
        link.id = id;
        link.userId = kGuestUserId;
        link.url = QStringLiteral("https://example.org/") + id;
        link.title = title;
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("none");
        link.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC).addSecs(second);
        link.updatedAt = link.createdAt;
        return link;
    }
    void save(const LinkEntity& link) { awaitTask(services().linkRepository()->saveLink(link)); }

    void addTag(const QString& id, const QString& name, const QStringList& linkIds = {}) {
        TagEntity tag;
        tag.id = id;
        tag.userId = kGuestUserId;
        tag.name = name;
        tag.createdAt = clock().now();
        awaitTask(services().tagRepository()->save(tag));
        for (const QString& linkId : linkIds) {
            awaitTask(services().tagRepository()->addTagToLink(linkId, id));
        }
    }

    void addCategory(const QString& id, const QString& name, std::optional<QString> color = std::nullopt,
                     std::optional<QString> icon = std::nullopt) {
        CategoriesCompanion c;
        c.id = id;
        c.name = name;
        c.userId = kGuestUserId;
        c.workspaceId = std::optional<QString>();
        c.color = std::move(color);
        c.icon = std::move(icon);
        c.sortOrder = 0;
        awaitTask(services().database()->insert(c));
    }

    // The filter bar across the top of the window, over whatever page shows.
    QQuickItem* loadFilterBar() {
        QQmlEngine* engine = qmlEngine(item(QStringLiteral("routerView")));
        QQmlComponent component(engine);
        component.setData("import QtQuick\nimport Quorvelin\nFilterBar {}\n", QUrl(QStringLiteral("qrc:/tests/Bar.qml")));
        if (component.isError()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        m_loaded.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_loaded) {
            ADD_FAILURE() << "the filter bar did not load";
            return nullptr;
        }
        m_loaded->setParentItem(window()->contentItem());
        m_loaded->setZ(100);
        m_loaded->setWidth(window()->width());
        m_loaded->setHeight(m_loaded->implicitHeight());
        QQuickTest::qWaitForPolish(window());
        return m_loaded.get();
    }

    // Home, with the route pushed on top once the page stack has stopped moving.
    void openOverHome(const QString& location) {
        open(QStringLiteral("/"));
        router().push(location);
        ASSERT_TRUE(waitUntil([&] { return !router().isNavigating() && router().current().location == location; }));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return stack && !stack->property("busy").toBool();
        }));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    }

    // Types plain ASCII text into the item that has the keyboard focus.
    void typeText(const QString& text) {
        for (QChar c : text) {
            QTest::keyClick(window(), c.toLatin1());
        }
    }

    void unloadFilterBar() { m_loaded.reset(); }

    // The chips' labels of the bar, left to right, as they show.
    QStringList chipTexts(QQuickItem* root) const {
        QStringList out;
        collectChips(root, out);
        return out;
    }

    // `count` entries of the guest written in one transaction, "Entry 0" the oldest (the last in
    // the list), each at its own address; `shape` adds what a test needs of entry i.
    void fillEntries(int count, std::function<void(int, LinksCompanion&)> shape = {}) {
        auto work = [count, shape = std::move(shape)](db::DbConnection& connection) {
            for (int i = 0; i < count; ++i) {
                LinksCompanion link;
                link.id = QStringLiteral("e-%1").arg(i);
                link.userId = kGuestUserId;
                link.url = std::optional<QString>(QStringLiteral("https://site%1.example/page/%2").arg(i % 11).arg(i));
                link.title = QStringLiteral("Entry %1").arg(i);
                link.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
                link.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
                if (shape) {
                    shape(i, link);
                }
                LinksDao::insertLink(connection, link);
            }
        };
        awaitTask(services().database()->transaction(std::move(work)));
    }

    // The home list once it shows `count` entries and its first cards.
    QQuickItem* homeList(int count) {
        if (!waitUntil([&] { return state().linkList()->count() == count && !state().linkList()->isLoading(); })) {
            return nullptr;
        }
        QQuickItem* list = shown(QStringLiteral("linkList"));
        if (!list || !waitUntil([&] { return list->property("builtCount").toInt() >= std::min(count, 50); })) {
            return nullptr;
        }
        QQuickTest::qWaitForPolish(window());
        return list;
    }

    // Whether the state's lists have loaded what the database holds now.
    bool listsSettled() {
        return waitUntil([&] {
            return state().tagList() && state().tagList()->hasValue() && !state().tagList()->isLoading() &&
                   state().categoryList() && state().categoryList()->hasValue() &&
                   !state().categoryList()->isLoading();
        });
    }

private:
    static void collectChips(QQuickItem* root, QStringList& out) {
        if (!root->isVisible()) {
            return;
        }
        if (root->objectName().startsWith(QLatin1String("filterChip"))) {
            out << root->property("text").toString();
        }
        QList<QQuickItem*> children = root->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
        for (QQuickItem* child : children) {
            collectChips(child, out);
        }
    }

    std::unique_ptr<QQuickItem> m_loaded;
};

} // namespace qn::test

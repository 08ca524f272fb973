#pragma once

// Loads one component of the screens' module into the real window (offscreen) from a few lines
// of QML, with the cards' clock and the favicon service pointed at test doubles, and reads what it
// shows: texts, visibility, colours and the accessible names and tool tips.

#include "screens/components/card_view_rules.h"
#include "screens/components/favicon/favicon_fetcher.h"
#include "services/favicon/favicon_service.h"
#include "state/components/favicon_icons.h"
#include "support/fake_clock.h"
#include "support/screens_fixture.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace qn::test {

// "now" of every card in these tests.
inline QDateTime cardsNow() { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC); }

class ComponentFixture : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        ASSERT_TRUE(cacheDir.isValid());
        CardViewRules::of(&root->engine())->setClock(clock);
        FaviconService* favicons = &faviconIconsOf(&root->engine())->service();
        favicons->setClock(clock);
        favicons->setCacheFolder(cacheDir.filePath(QStringLiteral("qn_favicons")));
        // Nothing is fetched unless a test points the service at its fake server.
        favicons->setEndpoint(QUrl(QStringLiteral("http://127.0.0.1:9/favicons")));
        // The cards' pictures lie in the test's folder, as a run's lie in its documents folder.
        faviconIconsOf(&root->engine())->followDocumentsFolder(cacheDir.path());
    }
    void TearDown() override {
        loaded.clear();
        ScreensFixture::TearDown();
    }

    // Creates the QML (imports added) inside the window at the given width, with the properties.
    QQuickItem* load(const QString& body, const QVariantMap& properties = {}, qreal width = 420) {
        QQmlComponent component(&root->engine());
        const QString source = QStringLiteral("import QtQuick\nimport Quorvelin\n") + body;
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tests/Component%1.qml").arg(loaded.size())));
        if (component.isError()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        QObject* object = component.createWithInitialProperties(properties);
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) {
            ADD_FAILURE() << "not an item: " << component.errorString().toStdString();
            delete object;
            return nullptr;
        }
        item->setParentItem(window()->contentItem());
        item->setZ(100);
        item->setWidth(width);
        loaded.emplace_back(item);
        QQuickTest::qWaitForPolish(window());
        QCoreApplication::processEvents();
        return item;
    }

    static QQuickItem* child(QQuickItem* root, const QString& objectName) { return findItem(root, objectName); }
    static QString text(QQuickItem* root, const QString& objectName) {
        QQuickItem* found = findItem(root, objectName);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
    }
    // Whether an item of that name is in the visible tree (hidden items are not found).
    static bool shows(QQuickItem* root, const QString& objectName) {
        QQuickItem* found = findItem(root, objectName);
        return found && found->width() > 0 && found->height() > 0;
    }
    // Every item of that name below the root (hidden ones too), in tree order.
    static QList<QQuickItem*> allItems(QQuickItem* root, const QString& objectName) {
        QList<QQuickItem*> out;
        for (QQuickItem* item : root->childItems()) {
            if (item->objectName() == objectName) {
                out << item;
            }
            out << allItems(item, objectName);
        }
        return out;
    }
    static QVariant attached(QObject* item, const QString& name) {
        return QQmlProperty(item, name, qmlContext(item)).read();
    }
    static QString accessibleName(QObject* item) { return attached(item, QStringLiteral("Accessible.name")).toString(); }

    QVariantMap link(QVariantMap fields) const {
        QVariantMap row{{QStringLiteral("id"), QStringLiteral("l1")},
                        {QStringLiteral("title"), QStringLiteral("A saved page")},
                        {QStringLiteral("storedTitle"), QStringLiteral("A saved page")},
                        {QStringLiteral("url"), QStringLiteral("https://www.example.com/articles/one")},
                        {QStringLiteral("sourceType"), QStringLiteral("share_intent")},
                        {QStringLiteral("createdAt"), cardsNow().addSecs(-5 * 60)},
                        {QStringLiteral("aiProcessingState"), QStringLiteral("completed")},
                        {QStringLiteral("isPrivate"), false},
                        {QStringLiteral("tags"), QVariantList()},
                        {QStringLiteral("syncBlockedReason"), QVariant()}};
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            row.insert(it.key(), it.value());
        }
        return row;
    }
    static QVariantList tags(const QList<std::pair<QString, int>>& named) {
        QVariantList out;
        for (const auto& [name, count] : named) {
            out << QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("linkCount"), count}};
        }
        return out;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(cardsNow());
    QTemporaryDir cacheDir;
    std::vector<std::unique_ptr<QQuickItem>> loaded;
};

} // namespace qn::test

// Every screen the router can show has its file, and a name without one fails loudly instead of
// showing an empty page.

#include "shell/router/route_table.h"
#include "support/screens_fixture.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

namespace qn::test {
namespace {

class ScreenCatalogTest : public ScreensFixture {
protected:
    // ScreenCatalog.source(name) called from QML as the router's view does: the address, or
    // "thrown: " and the error's message.
    QString sourceOf(const QString& name) {
        QQmlComponent component(&root->engine());
        component.setData("import QtQml\nimport Quorvelin\nQtObject { function source(name) { "
                          "try { return String(ScreenCatalog.source(name)) } "
                          "catch (error) { return \"thrown: \" + error.message } } }",
                          QUrl(QStringLiteral("qrc:/screen_catalog_test.qml")));
        std::unique_ptr<QObject> probe(component.create());
        EXPECT_TRUE(probe) << component.errorString().toStdString();
        if (!probe) {
            return {};
        }
        QVariant answer;
        QMetaObject::invokeMethod(probe.get(), "source", Q_RETURN_ARG(QVariant, answer), Q_ARG(QVariant, name));
        return answer.toString();
    }
};

TEST_F(ScreenCatalogTest, EveryRoutedScreenHasItsFile) {
    for (const RouteDefinition& route : appRoutes()) {
        const QString source = sourceOf(route.screen);
        EXPECT_TRUE(source.endsWith(QStringLiteral("/") + route.screen + QStringLiteral(".qml")))
            << route.screen.toStdString() << ": " << source.toStdString();
        QQmlComponent screen(&root->engine(), QUrl(source));
        EXPECT_FALSE(screen.isError()) << route.screen.toStdString();
    }
}

TEST_F(ScreenCatalogTest, ANameWithoutAScreenFailsLoudly) {
    EXPECT_EQ(sourceOf(QStringLiteral("NoSuchScreen")), QStringLiteral("thrown: No screen is named NoSuchScreen"));
}

} // namespace
} // namespace qn::test

#include "screens/theme/app_theme.h"
#include "support/screens_fixture.h"

#include <QQmlComponent>
#include <QQmlProperty>

namespace qn {
namespace {

// Every control the theme styles, on one page.
constexpr const char* kGallery = R"(
import QtQuick
import QtQuick.Layouts
import Quorvelin

Page {
    id: gallery
    property alias sheet: sheet
    property alias snack: snack
    header: AppBar { title: "Gallery"; ToolButton { icon.source: Theme.iconSource("pencil"); text: "Edit"; display: AbstractButton.IconOnly } }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        RowLayout {
            spacing: 12
            Button { objectName: "filled"; text: "Save" }
            Button { text: "Cancel"; flat: true }
            Button { text: "Disabled"; enabled: false }
            Chip { text: "design" }
            Chip { objectName: "chipOn"; text: "reading"; checkable: true; checked: true }
            Switch { objectName: "switchOn"; checked: true }
            Switch {}
        }
        RowLayout {
            spacing: 12
            TextField { objectName: "field"; label: "Title"; text: "A saved page"; Layout.preferredWidth: 260 }
            TextField { label: "Address"; placeholderText: "https://"; error: true; Layout.preferredWidth: 260 }
            SearchBar { placeholderText: "Search links"; Layout.preferredWidth: 280 }
        }
        Card {
            Layout.fillWidth: true
            Label { text: "A card holds an entry"; typography: Theme.textTheme.titleMedium }
        }
        ItemDelegate { Layout.fillWidth: true; text: "Settings row"; subtitle: "With its explanation"; icon.source: Theme.iconSource("pencil") }
        Divider { Layout.fillWidth: true }
        TextArea { Layout.fillWidth: true; placeholderText: "Notes" }
        Item { Layout.fillHeight: true }
    }
    BottomSheet { id: sheet; height: 160; Label { text: "A sheet"; anchors.centerIn: parent } }
    SnackBar { id: snack; objectName: "snack"; text: "Saved: A saved page"; actionText: "Undo" }
}
)";

class StyledControlsTest : public test::ScreensFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StyledControlsTest, EveryStyledControlLoadsInTheThemeColours) {
    const bool dark = GetParam();
    root->theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    root->theme().settle();
    QQmlComponent component(&root->engine());
    component.setData(kGallery, QUrl(QStringLiteral("qrc:/tests/Gallery.qml")));
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    std::unique_ptr<QQuickItem> gallery(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(gallery, nullptr);
    gallery->setParentItem(window()->contentItem());
    gallery->setSize(window()->size());
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));

    const ColorScheme& colors = root->theme().colors();
    EXPECT_EQ(QQmlProperty::read(item(QStringLiteral("filled")), QStringLiteral("background.color")).value<QColor>(),
              colors.primary);
    EXPECT_EQ(QQmlProperty::read(item(QStringLiteral("chipOn")), QStringLiteral("background.color")).value<QColor>(),
              colors.primaryContainer);
    EXPECT_EQ(QQmlProperty::read(item(QStringLiteral("switchOn")), QStringLiteral("indicator.color")).value<QColor>(),
              colors.primary);

    QQuickItem* field = item(QStringLiteral("field"));
    ASSERT_NE(field, nullptr);
    test::clickItem(field);
    EXPECT_TRUE(test::waitUntil([&] {
        return QQmlProperty::read(field, QStringLiteral("background.border.color")).value<QColor>() == colors.primary;
    }));

    QMetaObject::invokeMethod(QQmlProperty::read(gallery.get(), QStringLiteral("snack")).value<QObject*>(), "open");
    QQuickItem* snack = shown(QStringLiteral("snackBarText"));
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->property("color").value<QColor>(), colors.onInverseSurface);
    QTest::qWait(200); // the snack bar fades in
    test::saveScreenshot(window(), dark ? QStringLiteral("controls-dark") : QStringLiteral("controls-light"));

    QMetaObject::invokeMethod(QQmlProperty::read(gallery.get(), QStringLiteral("sheet")).value<QObject*>(), "open");
    QObject* sheet = QQmlProperty::read(gallery.get(), QStringLiteral("sheet")).value<QObject*>();
    ASSERT_NE(shown(QStringLiteral("bottomSheetHandle")), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return sheet->property("position").toDouble() == 1.0; })); // slid up
    test::saveScreenshot(window(), dark ? QStringLiteral("sheet-dark") : QStringLiteral("sheet-light"));
}

INSTANTIATE_TEST_SUITE_P(Variants, StyledControlsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace qn

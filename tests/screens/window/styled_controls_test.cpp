/*
 * Loads QML through the application's engine and compares what the controls draw with the theme's
 * own colours. One suite builds a whole gallery page in the fixture's window, once per theme
 * variant, then clicks a field and opens a snack bar and a bottom sheet in turn, saving
 * screenshots on the way. The other suite creates one bare control per table row and reads a
 * single drawn property from it. Expected colours are taken from the running theme, so the gallery
 * first lets the theme settle; otherwise it could read a colour in the middle of a blend.
 */
#include "screens/theme/app_theme.h"
#include "screens/theme/screens_style.h"
#include "support/screens_fixture.h"

#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickStyle>

#include <functional>
#include <string>

namespace qn {
namespace {

// Every control our style draws and every component of our own, on one page.
constexpr const char* kGallery = R"(
import QtQuick
import QtQuick.Controls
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
            TextField { objectName: "field"; Look.label: "Title"; text: "A saved page"; Layout.preferredWidth: 260 }
            TextField { objectName: "fieldInError"; Look.label: "Address"; placeholderText: "https://"; Look.error: true; Layout.preferredWidth: 260 }
            SearchBar { placeholderText: "Search links"; Layout.preferredWidth: 280 }
        }
        Card {
            Layout.fillWidth: true
            Label { objectName: "cardTitle"; text: "A card holds an entry"; Look.typography: Theme.textTheme.titleMedium }
        }
        ItemDelegate { Layout.fillWidth: true; text: "Settings row"; Look.subtitle: "With its explanation"; icon.source: Theme.iconSource("pencil") }
        Divider { Layout.fillWidth: true }
        TextArea { Layout.fillWidth: true; placeholderText: "Notes" }
        Item { Layout.fillHeight: true }
    }
    BottomSheet { id: sheet; height: 160; Label { text: "A sheet"; anchors.centerIn: parent } }
    SnackBar { id: snack; objectName: "snack"; text: "Saved: A saved page"; actionText: "Undo" }
}
)";

// The parameter is the variant: true runs the test in dark mode, false in light mode.
class StyledControlsTest : public test::ScreensFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StyledControlsTest, EveryStyledControlLoadsInTheThemeColours) {
    const bool dark = GetParam();
    root->theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    // A mode change blends the colours over time. Settling jumps to the end, so the colours
    // compared below are final.
    root->theme().settle();
    QQmlComponent component(&root->engine());
    // The document is compiled from memory. The URL only serves as its base address and as the
    // name in error messages.
    component.setData(kGallery, QUrl(QStringLiteral("qrc:/tests/Gallery.qml")));
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    // The cast gives null both when creation fails and when the root is not an item, so the next
    // check covers both. The pointer owns the page, because the visual parent set below does not
    // take ownership.
    std::unique_ptr<QQuickItem> gallery(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(gallery, nullptr);
    gallery->setParentItem(window()->contentItem());
    // Nothing binds the page to the window's size, so it is given once here, and the layout inside
    // fills it.
    gallery->setSize(window()->size());
    // Layouts place their children while polishing. The click and the screenshots below need those
    // final positions.
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));

    const ColorScheme& colors = root->theme().colors();
    // The dotted path goes from the control to its background item and reads the colour there. A
    // path that does not resolve gives an invalid colour, so the comparison fails.
    EXPECT_EQ(QQmlProperty::read(item(QStringLiteral("filled")), QStringLiteral("background.color")).value<QColor>(),
              colors.primary);
    EXPECT_EQ(QQmlProperty::read(item(QStringLiteral("chipOn")), QStringLiteral("background.color")).value<QColor>(),
              colors.primaryContainer);
    // This switch is on. The colour of one that is off is checked by the Switch row of the table
    // below.
    EXPECT_EQ(QQmlProperty::read(item(QStringLiteral("switchOn")), QStringLiteral("indicator.color")).value<QColor>(),
              colors.primary);
    // What a control is told through its Look reaches what it draws.
    EXPECT_EQ(QQmlProperty::read(item(QStringLiteral("fieldInError")), QStringLiteral("background.border.color"))
                  .value<QColor>(),
              colors.error);
    const QFont cardTitle = item(QStringLiteral("cardTitle"))->property("font").value<QFont>();
    EXPECT_EQ(cardTitle.pixelSize(), root->theme().textTheme().titleMedium.font.pixelSize());
    EXPECT_EQ(cardTitle.weight(), root->theme().textTheme().titleMedium.font.weight());

    QQuickItem* field = item(QStringLiteral("field"));
    ASSERT_NE(field, nullptr);
    test::clickItem(field);
    // Polled, since the border may take its focus colour only some event loop turns after the
    // click.
    EXPECT_TRUE(test::waitUntil([&] {
        return QQmlProperty::read(field, QStringLiteral("background.border.color")).value<QColor>() == colors.primary;
    }));

    // An id cannot be reached from C++, so the page exposes the snack bar through an alias
    // property. The call goes by name and its result is dropped; if it failed, the text looked up
    // next would be missing.
    QMetaObject::invokeMethod(QQmlProperty::read(gallery.get(), QStringLiteral("snack")).value<QObject*>(), "open");
    QQuickItem* snack = shown(QStringLiteral("snackBarText"));
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->property("color").value<QColor>(), colors.onInverseSurface);
    QTest::qWait(200); // the snack bar fades in
    // Each variant has its own file name, so the second run does not overwrite the first one's
    // picture.
    test::saveScreenshot(window(), dark ? QStringLiteral("controls-dark") : QStringLiteral("controls-light"));

    // Opened only after the first screenshot, so that the sheet does not cover the controls in it.
    QMetaObject::invokeMethod(QQmlProperty::read(gallery.get(), QStringLiteral("sheet")).value<QObject*>(), "open");
    QObject* sheet = QQmlProperty::read(gallery.get(), QStringLiteral("sheet")).value<QObject*>();
    ASSERT_NE(shown(QStringLiteral("bottomSheetHandle")), nullptr);
    // Comparing with exactly 1.0 makes the wait last until the slide has ended, so the screenshot
    // shows the sheet at rest.
    EXPECT_TRUE(test::waitUntil([&] { return sheet->property("position").toDouble() == 1.0; })); // slid up
    test::saveScreenshot(window(), dark ? QStringLiteral("sheet-dark") : QStringLiteral("sheet-light"));
}

INSTANTIATE_TEST_SUITE_P(Variants, StyledControlsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

// A standard control, and a part of it that only our style draws this way.
struct StandardControlCase {
    // The QML type name, pasted into both test documents and used as the test's suffix. It must
    // therefore be unique in the table and contain only characters GoogleTest accepts in a name.
    const char* name;
    const char* property;
    // A function and not a value, because the table is built before any fixture has a theme. The
    // test calls it with the colours in force; the rows for radii ignore them.
    std::function<QVariant(const ColorScheme&)> expected;
};

// Picks one colour through a pointer to member and wraps it in a QVariant, the type a QML property
// read returns. With &ColorScheme::primary it gives colors.primary.
QVariant colour(QColor ColorScheme::*role, const ColorScheme& colors) {
    return QVariant::fromValue(colors.*role);
}

class StyleSelectionTest : public test::ScreensFixture, public ::testing::WithParamInterface<StandardControlCase> {};

// Screens get the standard controls from QtQuick.Controls alone, drawn by our style; the screens'
// own module has no type of the same name, so no import order decides which one a screen gets.
TEST_P(StyleSelectionTest, AStandardControlIsOursThroughQtQuickControlsOnly) {
    const StandardControlCase& c = GetParam();
    const QByteArray name(c.name);
    // Checked first: under another style the property comparison at the end would fail without
    // telling why.
    ASSERT_EQ(QQuickStyle::name(), QString::fromLatin1(kScreensStyle));

    QQmlComponent shadow(&root->engine());
    // Only the screens' module is imported. For Button the document is "import Quorvelin", then
    // "Button {}", and it has to fail to compile.
    shadow.setData("import Quorvelin\n" + name + " {}\n", QUrl(QStringLiteral("qrc:/tests/Shadow.qml")));
    EXPECT_TRUE(shadow.isError()) << "the screens' module names a type " << c.name;

    QQmlComponent standard(&root->engine());
    standard.setData("import QtQuick.Controls\n" + name + " {}\n", QUrl(QStringLiteral("qrc:/tests/Standard.qml")));
    ASSERT_FALSE(standard.isError()) << standard.errorString().toStdString();
    std::unique_ptr<QObject> control(standard.create());
    ASSERT_NE(control, nullptr);
    // Both sides are QVariants, so one comparison serves colours and radii alike. The control has
    // no parent and no properties set, so it is read in its default state.
    EXPECT_EQ(QQmlProperty::read(control.get(), QString::fromLatin1(c.property)),
              c.expected(root->theme().colors()))
        << c.name << "." << c.property;
}

// A bare Switch is off, which is why its row expects surfaceContainerHighest where the gallery's
// checked one expects primary. Radii are plain numbers, as they do not come from the colour
// scheme.
INSTANTIATE_TEST_SUITE_P(
    Controls, StyleSelectionTest,
    ::testing::Values(
        StandardControlCase{"Button", "background.color", [](auto& c) { return colour(&ColorScheme::primary, c); }},
        StandardControlCase{"Dialog", "background.color",
                            [](auto& c) { return colour(&ColorScheme::surfaceContainerLow, c); }},
        StandardControlCase{"ItemDelegate", "background.radius", [](auto&) { return QVariant(8.0); }},
        StandardControlCase{"Label", "color", [](auto& c) { return colour(&ColorScheme::onSurface, c); }},
        StandardControlCase{"Menu", "background.color",
                            [](auto& c) { return colour(&ColorScheme::surfaceContainerLow, c); }},
        StandardControlCase{"MenuItem", "contentItem.color", [](auto& c) { return colour(&ColorScheme::onSurface, c); }},
        StandardControlCase{"MenuSeparator", "contentItem.color",
                            [](auto& c) { return colour(&ColorScheme::outlineVariant, c); }},
        StandardControlCase{"Page", "background.color", [](auto& c) { return colour(&ColorScheme::surface, c); }},
        StandardControlCase{"Switch", "indicator.color",
                            [](auto& c) { return colour(&ColorScheme::surfaceContainerHighest, c); }},
        StandardControlCase{"TextArea", "background.radius", [](auto&) { return QVariant(12.0); }},
        StandardControlCase{"TextField", "background.radius", [](auto&) { return QVariant(12.0); }},
        StandardControlCase{"ToolBar", "background.color", [](auto& c) { return colour(&ColorScheme::surface, c); }},
        StandardControlCase{"ToolButton", "background.radius", [](auto&) { return QVariant(20.0); }},
        StandardControlCase{"ToolTip", "background.color",
                            [](auto& c) { return colour(&ColorScheme::inverseSurface, c); }}),
    [](const ::testing::TestParamInfo<StandardControlCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn

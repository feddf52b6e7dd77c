// The UI probe's accessibility answers over a small scene: the name of the
// node that takes an element's input (the element itself, or the first
// control inside it, skipping ignored and hidden nodes), a Quick Controls
// button named by its text, the on state of a check box, the names read
// inside an element in order, an element found by its accessible name, and
// the part of an element its clipping items leave in view.
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

#include "ui_probe.hpp"

using korvo::app::desk::UiProbe;

namespace {

constexpr const char* kScene = R"qml(
import QtQuick
import QtQuick.Controls.Basic
Window {
    width: 400; height: 600; visible: true
    Column {
        Rectangle { objectName: "named"; width: 80; height: 20
            Accessible.role: Accessible.Button; Accessible.name: "Send" }
        Rectangle { objectName: "unnamed"; width: 80; height: 20
            Accessible.role: Accessible.Button }
        MouseArea { objectName: "bare"; width: 80; height: 20 }
        Item { objectName: "field"; width: 80; height: 20
            Rectangle { anchors.fill: parent; Accessible.role: Accessible.EditableText
                Accessible.name: "Hidden password"; Accessible.ignored: true }
            Text { text: "Amount"; Accessible.role: Accessible.StaticText; Accessible.name: text }
            TextInput { anchors.fill: parent; Accessible.role: Accessible.EditableText; Accessible.name: "Amount" } }
        Item { objectName: "hiddenInside"; width: 80; height: 20
            TextInput { visible: false; Accessible.role: Accessible.EditableText; Accessible.name: "Gone" } }
        Item { objectName: "plainInput"; width: 80; height: 20
            TextInput { anchors.fill: parent } }
        Button { objectName: "qtButton"; text: "Open" }
        Rectangle { objectName: "box"; width: 80; height: 20
            Accessible.role: Accessible.CheckBox; Accessible.name: "Remember"
            Accessible.checkable: true; Accessible.checked: true }
        Item { objectName: "grid"; width: 80; height: 40
            Repeater { model: ["1 one", "2 two"]
                Rectangle { required property string modelData; width: 10; height: 10
                    Accessible.role: Accessible.StaticText; Accessible.name: modelData
                    Text { text: "x"; Accessible.ignored: true } } }
            Rectangle { visible: false; Accessible.role: Accessible.StaticText; Accessible.name: "3 hidden" } }
        Item { objectName: "veiled"; width: 80; height: 20; Accessible.ignored: true
            Rectangle { width: 10; height: 10; Accessible.role: Accessible.StaticText
                Accessible.name: ""; Accessible.ignored: true } }
        Item { objectName: "clipper"; width: 80; height: 30; clip: true
            Item { width: 80; height: 60
                Rectangle { objectName: "halfShown"; y: 20; width: 80; height: 20 }
                Rectangle { objectName: "belowTheClip"; y: 40; width: 80; height: 20 } } }
    }
}
)qml";

class Probe : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->loadData(kScene);
        ASSERT_EQ(engine->rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_TRUE(window);
        window->show();
        QCoreApplication::processEvents();
    }
    static void TearDownTestSuite() { engine.reset(); }
    static inline std::unique_ptr<QQmlApplicationEngine> engine;
};

TEST_F(Probe, NamesTheNodeThatTakesTheElementsInput) {
    struct Case {
        const char* element;
        const char* name;  // nullptr: no accessible node at all
    } cases[] = {
        {"named", "Send"},         {"unnamed", ""},    {"bare", nullptr},    {"field", "Amount"},
        {"hiddenInside", nullptr}, {"plainInput", ""}, {"qtButton", "Open"}, {"box", "Remember"},
    };
    for (const auto& c : cases) {
        const QJsonObject found = UiProbe::describe(QString::fromLatin1(c.element));
        ASSERT_TRUE(found.value(QStringLiteral("found")).toBool()) << c.element;
        if (!c.name) {
            EXPECT_FALSE(found.contains(QStringLiteral("accessibleName"))) << c.element;
        } else {
            EXPECT_EQ(found.value(QStringLiteral("accessibleName")).toString(), QString::fromLatin1(c.name))
                << c.element;
        }
    }
}

TEST_F(Probe, TellsWhetherACheckBoxIsOn) {
    EXPECT_TRUE(UiProbe::describe(QStringLiteral("box")).value(QStringLiteral("checked")).toBool());
    EXPECT_FALSE(UiProbe::describe(QStringLiteral("named")).contains(QStringLiteral("checked")));
}

TEST_F(Probe, ReadsTheShownNamesInsideAnElementInOrder) {
    const QJsonObject grid = UiProbe::namesOf(QStringLiteral("grid"));
    EXPECT_EQ(grid.value(QStringLiteral("names")).toArray(),
              (QJsonArray{QStringLiteral("1 one"), QStringLiteral("2 two")}));
    EXPECT_EQ(UiProbe::namesOf(QStringLiteral("veiled")).value(QStringLiteral("names")).toArray(), QJsonArray{});
    EXPECT_FALSE(UiProbe::namesOf(QStringLiteral("nowhere")).value(QStringLiteral("found")).toBool());
}

TEST_F(Probe, FindsAnElementByItsAccessibleName) {
    const QJsonObject send = UiProbe::describeNamed(QStringLiteral("^Se.d$"));
    ASSERT_TRUE(send.value(QStringLiteral("found")).toBool());
    EXPECT_EQ(send.value(QStringLiteral("accessibleName")).toString(), QStringLiteral("Send"));
    // Ignored and hidden nodes are not found; a bad pattern is an error.
    EXPECT_FALSE(UiProbe::describeNamed(QStringLiteral("^Hidden password$")).value(QStringLiteral("found")).toBool());
    EXPECT_FALSE(UiProbe::describeNamed(QStringLiteral("^Gone$")).value(QStringLiteral("found")).toBool());
    EXPECT_TRUE(UiProbe::describeNamed(QStringLiteral("(")).contains(QStringLiteral("error")));
    // A label of the same name is passed over when a control is asked for.
    const QJsonObject amount = UiProbe::describeNamed(QStringLiteral("^Amount$"), true);
    ASSERT_TRUE(amount.value(QStringLiteral("found")).toBool());
    EXPECT_FALSE(amount.contains(QStringLiteral("text")));  // the input, whose text is never told
    EXPECT_TRUE(UiProbe::describeNamed(QStringLiteral("^Amount$")).contains(QStringLiteral("text")));
}

TEST_F(Probe, TellsThePartOfAnElementItsClippingItemsLeaveInView) {
    const auto rect = [](const QJsonObject& o) {
        return QRectF(o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble(),
                      o.value(QStringLiteral("w")).toDouble(), o.value(QStringLiteral("h")).toDouble());
    };
    const QJsonObject clipper = UiProbe::describe(QStringLiteral("clipper"));
    const QJsonObject half = UiProbe::describe(QStringLiteral("halfShown"));
    // Drawn 20 high, of which the clip leaves the top 10.
    EXPECT_EQ(rect(half).height(), 20);
    EXPECT_EQ(rect(half.value(QStringLiteral("shown")).toObject()),
              QRectF(rect(clipper).x(), rect(clipper).y() + 20, 80, 10));
    // An element wholly in view shows whole; one below the clip shows nothing.
    EXPECT_EQ(rect(clipper.value(QStringLiteral("shown")).toObject()), rect(clipper));
    const QJsonObject below =
        UiProbe::describe(QStringLiteral("belowTheClip")).value(QStringLiteral("shown")).toObject();
    EXPECT_EQ(below.value(QStringLiteral("h")).toDouble(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The tray icon as a panel sees it: a private session bus with a minimal
// StatusNotifierWatcher written here, the real program on Xvfb. The item registers, its
// tooltip carries the level and follows a change, its menu (com.canonical.dbusmenu)
// lists the window's controls and its Night dims the X server's ramp; a watcher that
// appears after the program still gets the item.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtTest/QTest>

#include "ProgramRun.h"
#include "XServerHarness.h"

namespace duskvane {
namespace {

using namespace xtest;

// The least a panel's watcher does: take registrations and say that a host is there.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // An item gives its bus name or its object path; either way the caller is the item.
        items_ << (service.startsWith(QLatin1Char('/')) ? message.service() : service);
        emit StatusNotifierItemRegistered(items_.back());
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus() {
        socket_ = dir_.path() / "bus";
        address_ = "unix:path=" + socket_.string();
        daemon_ = std::make_unique<ChildProcess>(ChildProcess::Launch{
            "dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + address_}, {}, dir_.path() / "log"});
        PollUntil([&] { return std::filesystem::exists(socket_); }, 10s);
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(address_), QStringLiteral("test-bus")));
    }
    ~PrivateBus() {
        connection_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("test-bus"));
    }
    const std::string& address() const { return address_; }
    QDBusConnection& connection() { return *connection_; }

private:
    ScratchDir dir_;
    std::filesystem::path socket_;
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<QDBusConnection> connection_;
};

struct MenuEntry {
    int id;
    QString label;
    bool checkmark;
    int state;
};

// com.canonical.dbusmenu's layout: (id, properties, children as variants).
void ReadLayout(const QDBusArgument& argument, std::vector<MenuEntry>& entries) {
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    argument.beginArray();
    std::vector<QDBusVariant> children;
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        children.push_back(child);
    }
    argument.endArray();
    argument.endStructure();
    if (properties.value(QStringLiteral("type")).toString() != QLatin1String("separator") &&
        properties.contains(QStringLiteral("label")))
        entries.push_back({id, properties.value(QStringLiteral("label")).toString(),
                           properties.value(QStringLiteral("toggle-type")).toString() == QLatin1String("checkmark"),
                           properties.value(QStringLiteral("toggle-state")).toInt()});
    for (const QDBusVariant& child : children) ReadLayout(child.variant().value<QDBusArgument>(), entries);
}

class TrayBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
        if (FindProgram("dbus-daemon").empty()) GTEST_SKIP() << "dbus-daemon is not installed (Debian: dbus-daemon)";
        std::string error;
        server = XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<XGammaClient>(server->display());
        const auto crtc = client->gammaCrtcs().at(0);
        crtcId = crtc.id;
        gammaSize = crtc.gammaSize;
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->connection().isConnected()) << bus->connection().lastError().message().toStdString();
    }

    void publishWatcher() {
        ASSERT_TRUE(bus->connection().registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                                     QDBusConnection::ExportAllContents));
        ASSERT_TRUE(bus->connection().registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }

    void start(ProgramRun& run) { run.start(server->display(), {}, {{"DBUS_SESSION_BUS_ADDRESS", bus->address()}}); }

    // A property of the registered item.
    QVariant itemProperty(const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(watcher.items().value(0), QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = bus->connection().call(get, QDBus::Block, 3000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // The ToolTip's title: (icon name, icon pixmaps, title, text).
    QString toolTip() {
        const QVariant value = itemProperty(QStringLiteral("ToolTip"));
        if (!value.canConvert<QDBusArgument>()) return {};
        const QDBusArgument argument = value.value<QDBusArgument>();
        QString iconName, title, text;
        argument.beginStructure();
        argument >> iconName;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            argument.beginStructure();
            argument >> width >> height >> pixels;
            argument.endStructure();
        }
        argument.endArray();
        argument >> title >> text;
        argument.endStructure();
        return title + text;
    }

    std::vector<MenuEntry> menu(QString* path) {
        *path = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QDBusMessage layout = QDBusMessage::createMethodCall(watcher.items().value(0), *path,
                                                             QStringLiteral("com.canonical.dbusmenu"),
                                                             QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = bus->connection().call(layout, QDBus::Block, 3000);
        std::vector<MenuEntry> entries;
        if (reply.arguments().size() == 2) ReadLayout(reply.arguments()[1].value<QDBusArgument>(), entries);
        return entries;
    }

    ChannelRamps level(int l) const { return ResampleToSize(BuildLevelRamp(static_cast<std::uint16_t>(l)), gammaSize); }

    std::unique_ptr<XServer> server;
    std::unique_ptr<XGammaClient> client;
    std::uint32_t crtcId = 0;
    std::size_t gammaSize = 0;
    std::unique_ptr<PrivateBus> bus;
    StatusNotifierWatcher watcher;
};

const std::string kSettings = "[BrightnessLevel]\r\nBrightness=100\r\nBrightMin=30\r\n[BrightnessAuto]\r\nHandAuto=0\r\n";

TEST_F(TrayBusTest, TheItemShowsTheLevelFollowsItAndItsMenuRunsTheWindowsControls) {
    publishWatcher();
    ProgramRun run(kSettings);
    start(run);
    ASSERT_TRUE(WaitFor([&] { return !watcher.items().isEmpty(); }, kStartTimeout)) << run.output();
    ASSERT_TRUE(WaitFor([&] { return toolTip().startsWith(QLatin1String("Brightness volume - 100")); }, 5s))
        << toolTip().toStdString();
    EXPECT_TRUE(toolTip().contains(QLatin1String("Hand mode"))) << toolTip().toStdString();

    // A change made elsewhere (here the command line) shows at once.
    auto command = run.launch(server->display(), {"--level", "80"}, {}, run.folder() / "level.log");
    ASSERT_TRUE(command->waitExit(10s));
    EXPECT_TRUE(WaitFor([&] { return toolTip().startsWith(QLatin1String("Brightness volume - 80")); }, 3s))
        << toolTip().toStdString();

    QString menuPath;
    const std::vector<MenuEntry> entries = menu(&menuPath);
    std::vector<QString> labels;
    for (const auto& e : entries) labels.push_back(e.label);
    const std::vector<QString> expected = {"Day", "Night", "Automatic mode", "Show window", "Quit"};
    ASSERT_EQ(labels, expected);
    EXPECT_TRUE(entries[2].checkmark);
    EXPECT_EQ(entries[2].state, 0) << "hand mode";

    // Night from the menu: the minimum's ramp on the screen, level minimum + 1 shown.
    QDBusMessage click = QDBusMessage::createMethodCall(watcher.items().value(0), menuPath,
                                                        QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("Event"));
    click << entries[1].id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    bus->connection().call(click, QDBus::Block, 3000);
    EXPECT_TRUE(WaitFor([&] { return client->read(crtcId) == level(30); }, 3s))
        << DescribeDifference(client->read(crtcId), level(30));
    EXPECT_TRUE(WaitFor([&] { return toolTip().startsWith(QLatin1String("Brightness volume - 31")); }, 3s))
        << toolTip().toStdString();

    // Quit from the menu is the close box: the settings written, the ramp put back.
    QDBusMessage quit = click;
    quit.setArguments({entries[4].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    bus->connection().call(quit, QDBus::Block, 3000);
    const auto status = run.process().waitExit(kExitTimeout);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
    EXPECT_NE(ReadFile(run.ini()).find("Brightness=31\r\n"), std::string::npos) << ReadFile(run.ini());
}

TEST_F(TrayBusTest, APanelThatComesLaterStillGetsTheItem) {
    ProgramRun run(kSettings);
    start(run);
    // The window is up when the ramp for level 100 is on the screen.
    ASSERT_TRUE(WaitFor([&] { return client->read(crtcId) == level(100); }, kStartTimeout)) << run.output();
    QTest::qWait(5000);
    ASSERT_TRUE(watcher.items().isEmpty());
    publishWatcher();
    ASSERT_TRUE(WaitFor([&] { return !watcher.items().isEmpty(); }, 10s)) << run.output();
    EXPECT_TRUE(WaitFor([&] { return toolTip().startsWith(QLatin1String("Brightness volume - 100")); }, 5s))
        << toolTip().toStdString();
    EXPECT_TRUE(run.process().running());
}

}  // namespace
}  // namespace duskvane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "TrayBusTest.moc"

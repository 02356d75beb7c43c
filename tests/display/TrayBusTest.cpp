// The tray icon as a panel sees it: a private session bus with a minimal
// StatusNotifierWatcher written here, the real program on Xvfb. The item registers, its
// tooltip carries the level and follows a change, its menu (com.canonical.dbusmenu)
// lists the window's controls and its Night dims the X server's ramp, the wheel on it
// moves the level in hand mode only; a watcher that appears after the program still gets
// the item, and so does an XEmbed tray that appears after it on a desktop without one.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include "ProgramRun.h"
#include "XServerHarness.h"

namespace duskvane::traytest {

// A menu event as a panel sends it in a group: (id, event, data, timestamp). (isvu)
struct PanelEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& out, const PanelEvent& event) {
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PanelEvent& event) {
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

}  // namespace duskvane::traytest

Q_DECLARE_METATYPE(duskvane::traytest::PanelEvent)

namespace duskvane {
namespace {

using namespace xtest;
using traytest::PanelEvent;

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

// The menu's signals as a panel that caches the menu hears them.
class MenuSignals : public QObject {
    Q_OBJECT
public:
    std::vector<QDBusMessage> updates;
public slots:
    void itemsPropertiesUpdated(const QDBusMessage& message) { updates.push_back(message); }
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

// The least an XEmbed tray (i3bar, stalonetray) does: own the tray selection, announce it
// on the root window, and take dock requests.
class XEmbedTray {
public:
    explicit XEmbedTray(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        selection_ = atom("_NET_SYSTEM_TRAY_S0");
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    }
    ~XEmbedTray() { xcb_disconnect(c_); }

    void appear() {
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = root_;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection_;
        manager.data.data32[2] = window_;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(c_);
    }

    // The window an icon asked to dock (SYSTEM_TRAY_REQUEST_DOCK), or 0.
    std::uint32_t dockRequest(std::chrono::milliseconds timeout) {
        std::uint32_t docked = 0;
        PollUntil(
            [&] {
                while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                        if (message->type == opcode_ && message->data.data32[1] == 0)
                            docked = message->data.data32[2];
                    }
                    std::free(event);
                }
                return docked != 0;
            },
            timeout);
        return docked;
    }

private:
    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t opcode_ = XCB_ATOM_NONE;
};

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

    // Calls a method of the registered item's own interface.
    void callItem(const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(watcher.items().value(0), QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = bus->connection().call(call, QDBus::Block, 3000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    void clickMenu(const QString& path, int id) {
        QDBusMessage click = QDBusMessage::createMethodCall(watcher.items().value(0), path,
                                                            QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
        click << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
        bus->connection().call(click, QDBus::Block, 3000);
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

TEST_F(TrayBusTest, TheWheelOnTheItemMovesTheLevelInHandModeOnly) {
    publishWatcher();
    ProgramRun run(kSettings);
    start(run);
    ASSERT_TRUE(WaitFor([&] { return toolTip().startsWith(QLatin1String("Brightness volume - 100")); }, kStartTimeout))
        << run.output();

    // What a panel sends for the wheel: angle units (120 a notch, up positive) from some,
    // one step per notch from others, in either case of "vertical".
    struct Turn {
        int delta;
        const char* orientation;
        int level;  // the level shown and on the screen afterwards
    };
    const Turn turns[] = {
        {120, "vertical", 104}, {-240, "Vertical", 96}, {1, "vertical", 97}, {120, "horizontal", 97},
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(std::to_string(turn.delta) + " " + turn.orientation);
        callItem(QStringLiteral("Scroll"), {turn.delta, QString::fromLatin1(turn.orientation)});
        const QString shown = QStringLiteral("Brightness volume - %1").arg(turn.level);
        EXPECT_TRUE(WaitFor([&] { return toolTip().startsWith(shown); }, 3s)) << toolTip().toStdString();
        EXPECT_TRUE(WaitFor([&] { return client->read(crtcId) == level(turn.level); }, 3s))
            << DescribeDifference(client->read(crtcId), level(turn.level));
    }

    // Automatic mode from the menu: its check follows, and the wheel does nothing.
    QString menuPath;
    std::vector<MenuEntry> entries = menu(&menuPath);
    ASSERT_EQ(entries.size(), 5u);
    clickMenu(menuPath, entries[2].id);
    ASSERT_TRUE(WaitFor([&] { return toolTip().contains(QLatin1String("Automatic mode")); }, 3s))
        << toolTip().toStdString();
    entries = menu(&menuPath);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2].state, 1);
    const ChannelRamps before = client->read(crtcId);
    callItem(QStringLiteral("Scroll"), {120, QStringLiteral("vertical")});
    QTest::qWait(500);
    EXPECT_TRUE(toolTip().startsWith(QLatin1String("Brightness volume - 97"))) << toolTip().toStdString();
    EXPECT_EQ(client->read(crtcId), before);
}

// Panels that batch their clicks (EventGroup) and cache the menu, updating it from
// ItemsPropertiesUpdated: the click acts, unknown ids come back, the check mark's change
// arrives with the entry's id and new state.
TEST_F(TrayBusTest, APanelThatGroupsItsClicksAndCachesTheMenuIsServed) {
    publishWatcher();
    ProgramRun run(kSettings);
    start(run);
    ASSERT_TRUE(WaitFor([&] { return toolTip().startsWith(QLatin1String("Brightness volume - 100")); }, kStartTimeout))
        << run.output();
    QString menuPath;
    const std::vector<MenuEntry> entries = menu(&menuPath);
    ASSERT_EQ(entries.size(), 5u);
    ASSERT_EQ(entries[2].label, QStringLiteral("Automatic mode"));
    ASSERT_EQ(entries[2].state, 0);

    MenuSignals heard;
    ASSERT_TRUE(bus->connection().connect(watcher.items().value(0), menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                          QStringLiteral("ItemsPropertiesUpdated"), &heard,
                                          SLOT(itemsPropertiesUpdated(QDBusMessage))));

    qDBusRegisterMetaType<PanelEvent>();
    qDBusRegisterMetaType<QList<PanelEvent>>();
    const QList<PanelEvent> events = {{entries[2].id, QStringLiteral("clicked"), QDBusVariant(QString()), 0u},
                                      {4242, QStringLiteral("clicked"), QDBusVariant(QString()), 0u}};
    QDBusMessage group = QDBusMessage::createMethodCall(watcher.items().value(0), menuPath,
                                                        QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("EventGroup"));
    group << QVariant::fromValue(events);
    const QDBusMessage reply = bus->connection().call(group, QDBus::Block, 3000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorName().toStdString() << ": "
                                                        << reply.errorMessage().toStdString() << "\n" << run.output();
    ASSERT_EQ(reply.arguments().size(), 1);
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments()[0]), QList<int>{4242}) << "the id it does not know";
    EXPECT_TRUE(WaitFor([&] { return toolTip().contains(QLatin1String("Automatic mode")); }, 3s))
        << toolTip().toStdString();

    ASSERT_TRUE(WaitFor([&] { return !heard.updates.empty(); }, 3s)) << run.output();
    const QDBusMessage update = heard.updates.front();
    ASSERT_EQ(update.signature(), QStringLiteral("a(ia{sv})a(ias)"));
    std::vector<std::pair<int, QVariantMap>> updated;
    const QDBusArgument changed = update.arguments()[0].value<QDBusArgument>();
    changed.beginArray();
    while (!changed.atEnd()) {
        int id = 0;
        QVariantMap properties;
        changed.beginStructure();
        changed >> id >> properties;
        changed.endStructure();
        updated.emplace_back(id, properties);
    }
    changed.endArray();
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].first, entries[2].id);
    EXPECT_EQ(updated[0].second.keys(), QStringList{QStringLiteral("toggle-state")});
    EXPECT_EQ(updated[0].second.value(QStringLiteral("toggle-state")).toInt(), 1);
    const QDBusArgument removed = update.arguments()[1].value<QDBusArgument>();
    removed.beginArray();
    EXPECT_TRUE(removed.atEnd()) << "nothing removed";
    removed.endArray();
}

TEST_F(TrayBusTest, TheItemCarriesTheIconAtPanelSizes) {
    publishWatcher();
    ProgramRun run(kSettings);
    start(run);
    ASSERT_TRUE(WaitFor([&] { return !watcher.items().isEmpty(); }, kStartTimeout)) << run.output();
    const QDBusArgument pixmaps = itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>();
    std::vector<int> sizes;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0, height = 0;
        QByteArray argb;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> argb;
        pixmaps.endStructure();
        EXPECT_EQ(argb.size(), width * height * 4) << width << "x" << height;
        // Network byte order: the first byte of a pixel is its alpha; the icon is not
        // transparent everywhere.
        bool opaque = false;
        for (qsizetype i = 0; i < argb.size(); i += 4) opaque = opaque || static_cast<unsigned char>(argb[i]) == 255;
        EXPECT_TRUE(opaque) << width;
        sizes.push_back(width);
    }
    pixmaps.endArray();
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 22), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 64), sizes.end());
    EXPECT_EQ(itemProperty(QStringLiteral("Id")).toString(), QStringLiteral("duskvane"));
}

TEST_F(TrayBusTest, AnXEmbedTrayThatComesLaterGetsTheIcon) {
    ProgramRun run(kSettings);
    start(run);
    ASSERT_TRUE(WaitFor([&] { return client->read(crtcId) == level(100); }, kStartTimeout)) << run.output();
    QTest::qWait(1000);
    XEmbedTray tray(server->display());
    tray.appear();
    EXPECT_NE(tray.dockRequest(10s), 0u) << run.output();
    EXPECT_TRUE(run.process().running());
}

// A desktop with both kinds (an XEmbed tray, then a StatusNotifierItem panel) shows one
// icon: the docked XEmbed one goes once the panel takes the item.
TEST_F(TrayBusTest, OneIconWhenAPanelComesAfterAnXEmbedTray) {
    ProgramRun run(kSettings);
    start(run);
    ASSERT_TRUE(WaitFor([&] { return client->read(crtcId) == level(100); }, kStartTimeout)) << run.output();
    XEmbedTray tray(server->display());
    tray.appear();
    const std::uint32_t docked = tray.dockRequest(10s);
    ASSERT_NE(docked, 0u) << run.output();
    const auto exists = [&](std::uint32_t window) {
        xcb_connection_t* c = client->connection();
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
        return reply != nullptr;
    };
    ASSERT_TRUE(exists(docked));

    publishWatcher();
    ASSERT_TRUE(WaitFor([&] { return !watcher.items().isEmpty(); }, 10s)) << run.output();
    EXPECT_TRUE(WaitFor([&] { return !exists(docked); }, 5s)) << "the XEmbed icon is still there";
    EXPECT_TRUE(run.process().running());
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

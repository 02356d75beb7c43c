#include "ui/tray/StatusNotifierItem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#include <QtGui/QImage>

#include <atomic>

namespace duskvane {

// The shapes the two interfaces send, as QtDBus marshals them.

// An icon picture: width, height and ARGB32 pixels in network byte order. a(iiay)
struct SniPixmap {
    qint32 width = 0;
    qint32 height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// (icon name, icon pictures, title, text). (sa(iiay)ss)
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

// A menu entry with its children, each child wrapped in a variant. (ia{sv}av)
struct MenuNode {
    qint32 id = 0;
    QVariantMap properties;
    QList<MenuNode> children;
};

// (ia{sv}), a(ia{sv})
struct MenuItemProperties {
    qint32 id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// (ias), a(ias)
struct MenuItemKeys {
    qint32 id = 0;
    QStringList keys;
};
using MenuItemKeysList = QList<MenuItemKeys>;

// (isvu), a(isvu)
struct MenuEvent {
    qint32 id = 0;
    QString eventId;
    QDBusVariant data;
    quint32 timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

}  // namespace duskvane

Q_DECLARE_METATYPE(duskvane::SniPixmap)
Q_DECLARE_METATYPE(duskvane::SniToolTip)
Q_DECLARE_METATYPE(duskvane::MenuNode)
Q_DECLARE_METATYPE(duskvane::MenuItemProperties)
Q_DECLARE_METATYPE(duskvane::MenuItemKeys)
Q_DECLARE_METATYPE(duskvane::MenuEvent)

namespace duskvane {

QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& p) {
    out.beginStructure();
    out << p.width << p.height << p.argb;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& p) {
    in.beginStructure();
    in >> p.width >> p.height >> p.argb;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& t) {
    out.beginStructure();
    out << t.iconName << t.pixmaps << t.title << t.text;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& t) {
    in.beginStructure();
    in >> t.iconName >> t.pixmaps >> t.title >> t.text;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuNode& node) {
    out.beginStructure();
    out << node.id << node.properties;
    out.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuNode& child : node.children) out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, MenuNode& node) {
    in.beginStructure();
    in >> node.id >> node.properties;
    node.children.clear();
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        node.children.push_back(qdbus_cast<MenuNode>(child.variant()));
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuItemProperties& item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, MenuItemProperties& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuItemKeys& item) {
    out.beginStructure();
    out << item.id << item.keys;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, MenuItemKeys& item) {
    in.beginStructure();
    in >> item.id >> item.keys;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& event) {
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& event) {
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

void RegisterTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<MenuNode>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuItemKeys>();
        qDBusRegisterMetaType<MenuItemKeysList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        // Slots and signals name the lists by these aliases, and QtDBus looks a method's
        // types up by the names moc wrote down: unknown ones keep the method off the bus.
        qRegisterMetaType<SniPixmaps>("duskvane::SniPixmaps");
        qRegisterMetaType<MenuItemPropertiesList>("duskvane::MenuItemPropertiesList");
        qRegisterMetaType<MenuItemKeysList>("duskvane::MenuItemKeysList");
        qRegisterMetaType<MenuEventList>("duskvane::MenuEventList");
        return true;
    }();
    (void)once;
}

// The icon at the sizes panels draw, largest last; the panel picks the nearest.
SniPixmaps PixmapsOf(const QIcon& icon) {
    SniPixmaps pixmaps;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        SniPixmap pixmap{image.width(), image.height(), {}};
        pixmap.argb.reserve(image.width() * image.height() * 4);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = line[x];
                pixmap.argb.append(static_cast<char>(qAlpha(p)));
                pixmap.argb.append(static_cast<char>(qRed(p)));
                pixmap.argb.append(static_cast<char>(qGreen(p)));
                pixmap.argb.append(static_cast<char>(qBlue(p)));
            }
        }
        pixmaps.push_back(pixmap);
    }
    return pixmaps;
}

// The tooltip's first line is the window's caption, the rest its mode.
std::pair<QString, QString> SplitToolTip(const DimmerStatus& status) {
    const QString tip = QString::fromStdString(TrayToolTip(status));
    const qsizetype newline = tip.indexOf(QLatin1Char('\n'));
    if (newline < 0) return {tip, {}};
    return {tip.left(newline), tip.mid(newline + 1)};
}

}  // namespace

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class StatusNotifierObject final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ itemStatus)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ none)
    Q_PROPERTY(QString IconName READ none)
    Q_PROPERTY(duskvane::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ none)
    Q_PROPERTY(duskvane::SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ none)
    Q_PROPERTY(duskvane::SniPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(duskvane::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    StatusNotifierObject(SniPixmaps pixmaps, const StatusNotifierItem::Actions& actions)
        : pixmaps_(std::move(pixmaps)), actions_(actions) {}

    // "Hardware": the item shows and controls a piece of hardware, as volume does.
    QString category() const { return QStringLiteral("Hardware"); }
    QString id() const { return QStringLiteral("duskvane"); }
    QString title() const { return title_; }
    QString itemStatus() const { return QStringLiteral("Active"); }
    // 0: asking for the window's id would create its native window before it is shown.
    int windowId() const { return 0; }
    QString none() const { return {}; }
    SniPixmaps iconPixmap() const { return pixmaps_; }
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return {QString(), pixmaps_, title_, text_}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

    void show(const DimmerStatus& status) {
        const auto [title, text] = SplitToolTip(status);
        if (title == title_ && text == text_) return;
        const bool titleChanged = title != title_;
        title_ = title;
        text_ = text;
        if (titleChanged) emit NewTitle();
        emit NewToolTip();
    }

public slots:
    void Activate(int, int) {
        if (actions_.activate) actions_.activate();
    }
    void SecondaryActivate(int, int) {}
    void ContextMenu(int x, int y) {
        if (actions_.contextMenu) actions_.contextMenu(x, y);
    }
    // Panels differ in case ("vertical", "Vertical"); sideways turns mean nothing here.
    void Scroll(int delta, const QString& orientation) {
        if (orientation.compare(QLatin1String("vertical"), Qt::CaseInsensitive) == 0 && actions_.scroll)
            actions_.scroll(delta);
    }

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void NewMenu();

private:
    SniPixmaps pixmaps_;
    StatusNotifierItem::Actions actions_;
    QString title_;
    QString text_;
};

// com.canonical.dbusmenu at /MenuBar: the tray menu's entries under a root of id 0.
class DBusMenuObject final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ menuStatus)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // Entry i of TrayMenu() has id i + 1; the separator before Quit has its own id.
    static constexpr qint32 kSeparatorId = 100;

    DBusMenuObject(const DimmerStatus& status, const StatusNotifierItem::Actions& actions)
        : entries_(TrayMenu(status)), actions_(actions) {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString menuStatus() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    void show(const DimmerStatus& status) {
        const std::vector<TrayMenuEntry> entries = TrayMenu(status);
        MenuItemPropertiesList changed;
        for (std::size_t i = 0; i < entries.size() && i < entries_.size(); ++i)
            if (entries[i].checked != entries_[i].checked)
                changed.push_back({static_cast<qint32>(i + 1),
                                   {{QStringLiteral("toggle-state"), entries[i].checked ? 1 : 0}}});
        entries_ = entries;
        if (!changed.isEmpty()) emit ItemsPropertiesUpdated(changed, {});
    }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, duskvane::MenuNode& layout) {
        layout = node(parentId, recursionDepth, propertyNames);
        return kRevision;
    }

    duskvane::MenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
        MenuItemPropertiesList found;
        for (const int id : ids)
            if (known(id)) found.push_back({id, properties(id, propertyNames)});
        return found;
    }

    QDBusVariant GetProperty(int id, const QString& name) {
        // A variant must hold something to be sent; an unknown property reads as "".
        const QVariant value = properties(id, {name}).value(name);
        return QDBusVariant(value.isValid() ? value : QVariant(QString()));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        if (eventId != QLatin1String("clicked") || id < 1 || id > static_cast<int>(entries_.size())) return;
        const TrayMenuEntry& entry = entries_[static_cast<std::size_t>(id - 1)];
        // A check entry reports the state it is clicked into.
        if (actions_.run) actions_.run(entry.command, entry.checkable ? !entry.checked : false);
    }

    QList<int> EventGroup(const duskvane::MenuEventList& events) {
        QList<int> unknown;
        for (const MenuEvent& event : events) {
            if (known(event.id))
                Event(event.id, event.eventId, event.data, event.timestamp);
            else
                unknown.push_back(event.id);
        }
        return unknown;
    }

    bool AboutToShow(int) { return false; }

    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        for (const int id : ids)
            if (!known(id)) idErrors.push_back(id);
        return {};
    }

signals:
    void ItemsPropertiesUpdated(const duskvane::MenuItemPropertiesList& updated,
                                const duskvane::MenuItemKeysList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // The entries never change, only their check marks, which are sent as properties.
    static constexpr uint kRevision = 1;

    bool known(int id) const { return id == 0 || id == kSeparatorId || (id >= 1 && id <= static_cast<int>(entries_.size())); }

    QVariantMap properties(int id, const QStringList& names) const {
        QVariantMap all;
        if (id == 0) {
            all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        } else if (id == kSeparatorId) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else if (id >= 1 && id <= static_cast<int>(entries_.size())) {
            const TrayMenuEntry& entry = entries_[static_cast<std::size_t>(id - 1)];
            all.insert(QStringLiteral("label"), QString::fromStdString(entry.text));
            all.insert(QStringLiteral("enabled"), true);
            all.insert(QStringLiteral("visible"), true);
            if (entry.checkable) {
                all.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
                all.insert(QStringLiteral("toggle-state"), entry.checked ? 1 : 0);
            }
        }
        if (names.isEmpty()) return all;
        QVariantMap asked;
        for (const QString& name : names)
            if (all.contains(name)) asked.insert(name, all.value(name));
        return asked;
    }

    MenuNode node(int id, int depth, const QStringList& names) const {
        MenuNode n{id, properties(id, names), {}};
        if (id != 0 || depth == 0) return n;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            n.children.push_back({static_cast<qint32>(i + 1), properties(static_cast<int>(i + 1), names), {}});
            if (entries_[i].command == TrayCommand::ShowWindow)
                n.children.push_back({kSeparatorId, properties(kSeparatorId, names), {}});
        }
        return n;
    }

    std::vector<TrayMenuEntry> entries_;
    StatusNotifierItem::Actions actions_;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, const QIcon& icon, const DimmerStatus& status,
                                       Actions actions)
    : bus_(std::move(bus)) {
    RegisterTypes();
    // The name the protocol asks for: unique per process and item.
    static std::atomic<int> made{0};
    service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(++made);
    item_ = std::make_unique<StatusNotifierObject>(PixmapsOf(icon), actions);
    menu_ = std::make_unique<DBusMenuObject>(status, actions);
    item_->show(status);
    const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                     QDBusConnection::ExportAllProperties;
    published_ = bus_.registerObject(kItemPath, item_.get(), all) && bus_.registerObject(kMenuPath, menu_.get(), all) &&
                 bus_.registerService(service_);
    if (!published_)
        qWarning("duskvane: the tray icon could not be offered on the session bus (%s)",
                 qPrintable(bus_.lastError().message()));
}

StatusNotifierItem::~StatusNotifierItem() {
    bus_.unregisterObject(kItemPath);
    bus_.unregisterObject(kMenuPath);
    bus_.unregisterService(service_);
}

void StatusNotifierItem::registerWithWatcher() {
    if (!published_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<> reply = *done;
        if (reply.isError())
            qWarning("duskvane: the panel's tray watcher refused the icon (%s)", qPrintable(reply.error().message()));
    });
}

void StatusNotifierItem::update(const DimmerStatus& status) {
    item_->show(status);
    menu_->show(status);
}

}  // namespace duskvane

#include "StatusNotifierItem.moc"

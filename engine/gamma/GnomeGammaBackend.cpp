#include "GnomeGammaBackend.h"

#include <QtCore/QLoggingCategory>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>

#if defined(DUSKVANE_HAVE_RANDR)
#include "RandrGammaBackend.h"
#endif

Q_LOGGING_CATEGORY(lcGnome, "duskvane.gamma.gnome")

namespace duskvane {

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString kPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
const QString kInterface = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString kStaleSerial = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
constexpr std::uint32_t kGone = 0xFFFFFFFFu;
// Mutter answers at once or not at all; a hung compositor must not hang the program.
constexpr int kCallTimeoutMs = 5000;

struct Crtc {
    std::uint32_t id = 0;       // Mutter's index, used in calls
    std::uint64_t winsys = 0;   // the window system's own id (X11: the RandR CRTC), stable
    std::size_t size = 0;
    bool lit = false;
    std::string name;
};

bool SameList(const std::vector<Crtc>& a, const std::vector<Crtc>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Crtc& x, const Crtc& y) {
        return x.winsys == y.winsys && x.size == y.size && x.lit == y.lit;
    });
}

std::vector<std::uint16_t> Channel(const QVariant& value) {
    const auto list = qdbus_cast<QList<quint16>>(value);
    return {list.begin(), list.end()};
}

QVariant ChannelArgument(const std::vector<std::uint16_t>& channel) {
    return QVariant::fromValue(QList<quint16>(channel.begin(), channel.end()));
}

// "Meta-0", or "DP-1 (Dell Inc. 24\")" where Mutter knows the monitor's own name.
std::string MonitorLabel(const QString& connector, const QVariantMap& properties) {
    const QString shown = properties.value(QStringLiteral("display-name")).toString();
    if (shown.isEmpty() || shown == connector) return connector.toStdString();
    return (connector + QStringLiteral(" (") + shown + QLatin1Char(')')).toStdString();
}

bool IsError(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

}  // namespace

void MutterNews::monitorsChanged() {
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) qCWarning(lcGnome, "cannot note Mutter's news");
}

struct GnomeGammaBackend::Impl {
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::uint32_t serial = 0;
    std::vector<Crtc> crtcs;                    // those with a gamma table
    std::vector<std::string> withoutGamma;      // monitors shown without one
    std::map<std::uint64_t, std::size_t> sizes; // gamma sizes learnt, by winsys id
    int wakeFd = -1;
    std::unique_ptr<MutterNews> news;
    // A call listed the CRTCs anew and found them changed: the new list waits for the
    // device's next look for news, so that output indices stay put in between.
    std::optional<std::vector<Crtc>> relisted;
    std::string display;
    // Each monitor GetCurrentState showed at the last listing, by connector.
    std::map<std::string, MonitorIdentity> identities;
    std::string whyRefused;  // the last refused call's error, for a person
#if defined(DUSKVANE_HAVE_RANDR)
    // The X server itself, opened once Mutter is gone (X11 only).
    std::unique_ptr<RandrGammaBackend> x11;
#endif

    ~Impl() {
        if (news)
            bus.disconnect(kService, kPath, kInterface, QStringLiteral("MonitorsChanged"), news.get(),
                           SLOT(monitorsChanged()));
        if (wakeFd >= 0) ::close(wakeFd);
    }

    QDBusMessage call(const QString& method, const QList<QVariant>& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, kCallTimeoutMs);
    }

    std::size_t gammaSize(std::uint32_t id) {
        const QDBusMessage reply = call(QStringLiteral("GetCrtcGamma"), {serial, id});
        if (IsError(reply) || reply.arguments().size() != 3) return 0;
        return Channel(reply.arguments().at(0)).size();
    }

    // GetResources: a new serial and the CRTCs with their ramp sizes.
    bool refresh(std::string* why) {
        std::vector<Crtc> listed;
        if (!list(listed, why)) return false;
        crtcs = std::move(listed);
        relisted.reset();
        return true;
    }

    bool list(std::vector<Crtc>& listed, std::string* why) {
        const QDBusMessage reply = call(QStringLiteral("GetResources"));
        if (IsError(reply) || reply.arguments().size() < 3) {
            if (why) *why = "GNOME's display configuration did not answer (" + reply.errorMessage().toStdString() + ")";
            return false;
        }
        serial = reply.arguments().at(0).toUInt();
        listed.clear();
        const QDBusArgument crtcArgument = reply.arguments().at(1).value<QDBusArgument>();
        crtcArgument.beginArray();
        while (!crtcArgument.atEnd()) {
            Crtc crtc;
            uint id = 0, transform = 0;
            qlonglong winsys = 0;
            int x = 0, y = 0, width = 0, height = 0, mode = -1;
            QList<uint> transforms;
            QVariantMap properties;
            crtcArgument.beginStructure();
            crtcArgument >> id >> winsys >> x >> y >> width >> height >> mode >> transform >> transforms >> properties;
            crtcArgument.endStructure();
            crtc.id = id;
            crtc.winsys = static_cast<std::uint64_t>(winsys);
            crtc.lit = mode >= 0 && width > 0 && height > 0;
            crtc.name = "CRTC " + std::to_string(winsys);
            listed.push_back(crtc);
        }
        crtcArgument.endArray();

        for (auto& crtc : listed) {
            auto known = sizes.find(crtc.winsys);
            if (known == sizes.end()) known = sizes.emplace(crtc.winsys, gammaSize(crtc.id)).first;
            crtc.size = known->second;
        }

        withoutGamma.clear();
        std::vector<QString> withGamma;
        const QDBusArgument outputArgument = reply.arguments().at(2).value<QDBusArgument>();
        outputArgument.beginArray();
        while (!outputArgument.atEnd()) {
            uint id = 0;
            qlonglong winsys = 0;
            int current = -1;
            QList<uint> possible, modes, clones;
            QString name;
            QVariantMap properties;
            outputArgument.beginStructure();
            outputArgument >> id >> winsys >> current >> possible >> name >> modes >> clones >> properties;
            outputArgument.endStructure();
            const auto shows = std::find_if(listed.begin(), listed.end(),
                                            [&](const Crtc& c) { return current >= 0 && c.id == uint(current); });
            if (shows != listed.end()) shows->name = name.toStdString();
            const bool gamma = std::any_of(possible.begin(), possible.end(), [&](uint p) {
                return std::any_of(listed.begin(), listed.end(), [&](const Crtc& c) { return c.id == p && c.size; });
            });
            if (gamma)
                withGamma.push_back(name);
            else
                withoutGamma.push_back(MonitorLabel(name, properties));
        }
        outputArgument.endArray();
        // Monitors Mutter drives without any CRTC of its listing (a virtual or headless
        // one) show only in its current state.
        identities.clear();
        for (const auto& monitor : monitors()) {
            if (std::find(withGamma.begin(), withGamma.end(), monitor.connector) == withGamma.end() &&
                std::find(withoutGamma.begin(), withoutGamma.end(), monitor.label) == withoutGamma.end())
                withoutGamma.push_back(monitor.label);
            identities[monitor.identity.connector] = monitor.identity;
        }

        listed.erase(std::remove_if(listed.begin(), listed.end(), [](const Crtc& c) { return c.size == 0; }),
                     listed.end());
        return true;
    }

    // GetCurrentState's monitors: connector, label and what Mutter tells of the EDID.
    // Empty where Mutter lacks the call.
    struct ShownMonitor {
        QString connector;
        std::string label;
        MonitorIdentity identity;
    };
    std::vector<ShownMonitor> monitors() {
        std::vector<ShownMonitor> found;
        const QDBusMessage reply = call(QStringLiteral("GetCurrentState"));
        if (IsError(reply) || reply.arguments().size() < 2) return found;
        const QDBusArgument list = reply.arguments().at(1).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString connector, vendor, product, serialText;
            QVariantMap properties;
            list.beginStructure();
            list.beginStructure();
            list >> connector >> vendor >> product >> serialText;
            list.endStructure();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                int width = 0, height = 0;
                double rate = 0, scale = 0;
                QList<double> scales;
                QVariantMap modeProperties;
                list.beginStructure();
                list >> id >> width >> height >> rate >> scale >> scales >> modeProperties;
                list.endStructure();
            }
            list.endArray();
            list >> properties;
            list.endStructure();
            MonitorIdentity identity;
            identity.connector = connector.toStdString();
            identity.make = vendor.toStdString();
            identity.model = product.toStdString();
            identity.serial = serialText.toStdString();
            found.push_back({connector, MonitorLabel(connector, properties), std::move(identity)});
        }
        list.endArray();
        return found;
    }

    // A call on one CRTC with the current serial. A stale serial (Mutter's monitors
    // changed and its news is not read yet) gives AccessDenied: list again, once, and
    // repeat the call on the same CRTC under its new index.
    QDBusMessage callOnCrtc(int output, const QString& method, QList<QVariant> arguments) {
        const Crtc& crtc = crtcs.at(static_cast<std::size_t>(output));
        QDBusMessage reply = call(method, QList<QVariant>{serial, crtc.id} + arguments);
        if (reply.type() != QDBusMessage::ErrorMessage || reply.errorName() != kStaleSerial) return reply;
        std::vector<Crtc> listed;
        if (!list(listed, nullptr)) return reply;
        // The new serial goes with the new indices: carry them over to the list the
        // device still counts by; a CRTC gone gets an index Mutter refuses.
        for (auto& known : crtcs) {
            const auto now = std::find_if(listed.begin(), listed.end(), [&](const Crtc& c) { return c.winsys == known.winsys; });
            known.id = now != listed.end() && now->size == known.size ? now->id : kGone;
        }
        if (!SameList(crtcs, listed)) relisted = std::move(listed);
        if (crtc.id == kGone) return reply;
        qCInfo(lcGnome, "Mutter's serial had changed; asked again with the new one");
        return call(method, QList<QVariant>{serial, crtc.id} + arguments);
    }
};

std::unique_ptr<GnomeGammaBackend> GnomeGammaBackend::open(std::string* whyNot) {
    const auto fail = [whyNot](const std::string& why) {
        if (whyNot) *whyNot = why;
        return nullptr;
    };
    auto impl = std::make_unique<Impl>();
    if (!impl->bus.isConnected()) return fail("no session bus to reach GNOME's display configuration");
    if (!impl->bus.interface()->isServiceRegistered(kService))
        return fail("GNOME's Mutter does not offer its display configuration (org.gnome.Mutter.DisplayConfig) "
                    "on the session bus");
    impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wakeFd < 0) return fail("no event descriptor for Mutter's news");
    impl->news = std::make_unique<MutterNews>(impl->wakeFd);
    // Asked before the first listing, so no change between the two goes unseen.
    if (!impl->bus.connect(kService, kPath, kInterface, QStringLiteral("MonitorsChanged"), impl->news.get(),
                           SLOT(monitorsChanged())))
        qCWarning(lcGnome, "cannot listen for Mutter's MonitorsChanged; monitors plugged in later stay undimmed");
    std::string why;
    if (!impl->refresh(&why)) return fail(why);
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        impl->display = std::string("wayland:") + wayland;
    } else {
#if defined(DUSKVANE_HAVE_RANDR)
        // Mutter as an X11 window manager: the same CRTCs, by the same ids, as RandR's.
        impl->display = CanonicalX11Display(nullptr);
#endif
    }
    return std::unique_ptr<GnomeGammaBackend>(new GnomeGammaBackend(std::move(impl)));
}

GnomeGammaBackend::GnomeGammaBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GnomeGammaBackend::~GnomeGammaBackend() = default;

int GnomeGammaBackend::outputCount() const { return static_cast<int>(impl_->crtcs.size()); }

std::string GnomeGammaBackend::outputName(int output) const { return impl_->crtcs.at(output).name; }

std::size_t GnomeGammaBackend::rampSize(int output) const { return impl_->crtcs.at(output).size; }

std::uint64_t GnomeGammaBackend::outputKey(int output) const { return impl_->crtcs.at(output).winsys; }

bool GnomeGammaBackend::outputLit(int output) const { return impl_->crtcs.at(output).lit; }

std::vector<MonitorIdentity> GnomeGammaBackend::outputMonitors(int output) const {
    // A CRTC that shows a monitor is named after its connector at the listing.
    const auto found = impl_->identities.find(impl_->crtcs.at(output).name);
    if (found == impl_->identities.end()) return {};
    return {found->second};
}

int GnomeGammaBackend::notificationFd() const { return impl_->wakeFd; }

std::string GnomeGammaBackend::displayId() const { return impl_->display; }

std::string GnomeGammaBackend::withoutGamma() const {
    std::string names;
    for (const auto& name : impl_->withoutGamma) names += (names.empty() ? "" : ", ") + name;
    return names;
}

bool GnomeGammaBackend::processNotifications() {
    std::uint64_t count = 0;
    const bool news = ::read(impl_->wakeFd, &count, sizeof count) == sizeof count;
    const auto before = impl_->crtcs;
    if (news) {
        if (!impl_->refresh(nullptr)) return false;
    } else if (impl_->relisted) {
        impl_->crtcs = std::move(*impl_->relisted);
        impl_->relisted.reset();
    } else {
        return false;
    }
    return !SameList(before, impl_->crtcs);
}

bool GnomeGammaBackend::readRamp(int output, ChannelRamps& out) {
    const std::size_t size = impl_->crtcs.at(output).size;
    const QDBusMessage reply = impl_->callOnCrtc(output, QStringLiteral("GetCrtcGamma"), {});
    if (IsError(reply) || reply.arguments().size() != 3) return false;
    out.red = Channel(reply.arguments().at(0));
    out.green = Channel(reply.arguments().at(1));
    out.blue = Channel(reply.arguments().at(2));
    return out.red.size() == size && out.green.size() == size && out.blue.size() == size;
}

bool GnomeGammaBackend::writeRamp(int output, const ChannelRamps& ramp) {
    // Mutter takes a ramp of the wrong size with success and drops it: never send one.
    const std::size_t size = impl_->crtcs.at(output).size;
    if (ramp.red.size() != size || ramp.green.size() != size || ramp.blue.size() != size) return false;
    const QDBusMessage reply = impl_->callOnCrtc(
        output, QStringLiteral("SetCrtcGamma"),
        {ChannelArgument(ramp.red), ChannelArgument(ramp.green), ChannelArgument(ramp.blue)});
    if (IsError(reply)) {
        qCInfo(lcGnome, "SetCrtcGamma on %s: %s", outputName(output).c_str(), qPrintable(reply.errorMessage()));
        impl_->whyRefused = "GNOME's display configuration refused it: " + reply.errorMessage().toStdString();
        if (!impl_->bus.isConnected() || !impl_->bus.interface()->isServiceRegistered(kService))
            impl_->whyRefused = "GNOME's Mutter no longer offers org.gnome.Mutter.DisplayConfig on the session bus";
        return false;
    }
    return true;
}

bool GnomeGammaBackend::writeStartupRamp(int output, const ChannelRamps& ramp) {
    if (writeRamp(output, ramp)) return true;
#if defined(DUSKVANE_HAVE_RANDR)
    // Only when Mutter is really gone: one that is there but refuses would undo a ramp
    // written behind its back.
    const bool mutterGone = !impl_->bus.isConnected() || !impl_->bus.interface()->isServiceRegistered(kService);
    if (!mutterGone || impl_->display.empty() || impl_->display.rfind("wayland:", 0) == 0) return false;
    if (!impl_->x11) {
        std::string why;
        impl_->x11 = RandrGammaBackend::open(nullptr, &why);
        if (!impl_->x11) {
            impl_->whyRefused += "; the X server cannot be reached either (" + why + ")";
            return false;
        }
    }
    const std::uint64_t crtc = outputKey(output);
    for (int i = 0; i < impl_->x11->outputCount(); ++i) {
        if (impl_->x11->outputKey(i) != crtc) continue;
        const std::size_t size = impl_->x11->rampSize(i);
        const ChannelRamps sized = size == ramp.size() ? ramp : ResampleToSize(ResampleTo256(ramp), size);
        if (!impl_->x11->writeRamp(i, sized)) break;
        qCInfo(lcGnome, "Mutter is gone; gave %s its ramp back through the X server", outputName(output).c_str());
        return true;
    }
    impl_->whyRefused += "; the X server refused it too";
#endif
    return false;
}

std::string GnomeGammaBackend::whyRefused() const { return impl_->whyRefused; }

}  // namespace duskvane

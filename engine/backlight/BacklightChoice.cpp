#include "BacklightChoice.h"

#include "BusCall.h"
#include "GnomeBacklightWriter.h"
#include "LogindBacklightWriter.h"
#include "Plasma5BacklightWriter.h"
#include "Plasma6BacklightWriter.h"
#include "SysfsBacklightWriter.h"

namespace duskvane {

namespace {

// A desktop service that answers with a range is one that works; one that answers
// without a backlight is only noted.
bool Answers(BacklightWriter& writer, BacklightChoice& choice) {
    if (writer.read()) return true;
    (writer.lacksBacklight() ? choice.absent : choice.refusals).push_back(writer.name() + ": " + writer.why());
    return false;
}

}  // namespace

BacklightChoice ChooseBacklightWriters(const QDBusConnection& session, const QDBusConnection& system,
                                       const std::filesystem::path& sysfsRoot) {
    BacklightChoice choice;
    std::string why;

    // The desktop's own service. One that is not on the bus is no fault (another
    // desktop runs, or none); one that is there and has no backlight is said once among
    // the reasons when nothing else works either.
    if (buscall::Present(session, GnomeBacklightWriter::kService)) {
        auto gnome = std::make_unique<GnomeBacklightWriter>(session);
        if (Answers(*gnome, choice)) {
            choice.writers.push_back(std::move(gnome));
            return choice;
        }
    }
    if (buscall::Present(session, Plasma6BacklightWriter::kService)) {
        auto displays = Plasma6BacklightWriter::List(session, &why);
        if (!displays) choice.refusals.push_back(why);
        else if (displays->empty()) choice.absent.push_back("KDE Plasma lists no display whose brightness it can set");
        std::vector<std::unique_ptr<BacklightWriter>> answering;
        if (displays)
            for (auto& display : *displays)
                if (Answers(*display, choice)) answering.push_back(std::move(display));
        if (!answering.empty()) {
            choice.writers = std::move(answering);
            return choice;
        }
    }
    if (buscall::Present(session, Plasma5BacklightWriter::kService)) {
        auto plasma5 = std::make_unique<Plasma5BacklightWriter>(session);
        if (Answers(*plasma5, choice)) {
            choice.writers.push_back(std::move(plasma5));
            return choice;
        }
    }

    // logind and the file both need the device itself.
    const auto device = ChooseBacklightDevice(sysfsRoot, &why);
    if (!device) {
        choice.absent.push_back(why);
        return choice;
    }
    if (buscall::Present(system, LogindBacklightWriter::kService)) {
        auto logind = std::make_unique<LogindBacklightWriter>(system, *device);
        // Its refusals (a session in the background, a device of another seat) show
        // only in a write: the device's own value, written back, changes nothing.
        const auto now = logind->read();
        if (now && logind->write(now->value)) {
            choice.writers.push_back(std::move(logind));
            return choice;
        }
        choice.refusals.push_back(logind->name() + ": " + logind->why());
    }
    auto file = std::make_unique<SysfsBacklightWriter>(*device);
    if (file->read() && file->writable()) {
        choice.writers.push_back(std::move(file));
        return choice;
    }
    choice.refusals.push_back(file->name() + ": " + file->why());
    return choice;
}

std::unique_ptr<BacklightWriter> OpenBacklightWriter(const std::string& key, const QDBusConnection& session,
                                                     const QDBusConnection& system,
                                                     const std::filesystem::path& sysfsRoot, std::string* why) {
    const auto fail = [why](std::string reason) -> std::unique_ptr<BacklightWriter> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    const auto colon = key.find(':');
    const std::string kind = key.substr(0, colon);
    const std::string device = colon == std::string::npos ? std::string() : key.substr(colon + 1);
    if (kind == "gnome" && device.empty()) return std::make_unique<GnomeBacklightWriter>(session);
    if (kind == "plasma5" && device.empty()) return std::make_unique<Plasma5BacklightWriter>(session);
    if (kind == "plasma6" && Plasma6BacklightWriter::ValidName(QString::fromStdString(device)))
        return std::make_unique<Plasma6BacklightWriter>(session, QString::fromStdString(device));
    if (kind == "logind" || kind == "sysfs") {
        for (auto& found : ListBacklightDevices(sysfsRoot)) {
            if (found.name != device) continue;
            if (kind == "logind") return std::make_unique<LogindBacklightWriter>(system, std::move(found));
            return std::make_unique<SysfsBacklightWriter>(std::move(found));
        }
        return fail("the backlight " + device + " is not there any more");
    }
    return fail("\"" + key + "\" names no way of setting a backlight");
}

BacklightChoice ChooseBacklightWriters() {
    return ChooseBacklightWriters(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), SysfsRoot());
}

std::unique_ptr<BacklightWriter> OpenBacklightWriter(const std::string& key, std::string* why) {
    return OpenBacklightWriter(key, QDBusConnection::sessionBus(), QDBusConnection::systemBus(), SysfsRoot(), why);
}

}  // namespace duskvane

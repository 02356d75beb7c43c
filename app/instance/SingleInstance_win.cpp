#include "app/instance/SingleInstance_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "engine/gamma/RampRecord.h"

namespace duskvane {

namespace {

QString UserName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!::GetUserNameW(name, &size)) return QStringLiteral("user");
    return QString::fromWCharArray(name);
}

// Pipe and mutex names take no backslash after their prefix.
QString Tag(const QString& text) {
    QString tag;
    for (const QChar ch : text) tag += ch.isLetterOrNumber() || ch == u'-' || ch == u'.' ? ch : QChar(u'_');
    return tag;
}

}  // namespace

QString WindowsInstanceLockName(const std::string& sessionId) {
    return QStringLiteral("Local\\Duskvane-instance-") + QString::fromStdString(DisplayFileTag(sessionId));
}

QString WindowsInstanceSocketName(const std::string& sessionId) {
    return QStringLiteral("duskvane-") + Tag(UserName()) + QLatin1Char('-') +
           QString::fromStdString(DisplayFileTag(sessionId));
}

void* WindowsTakeInstanceLock(const QString& name) {
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
    if (!mutex) return nullptr;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

void WindowsDropInstanceLock(void* handle) {
    if (handle) ::CloseHandle(static_cast<HANDLE>(handle));
}

}  // namespace duskvane

#pragma once

#include <QtCore/QString>
#include <string>

namespace duskvane {

// The Windows side of one copy per session: a named mutex in the session's own
// namespace ("Local\"), which the system drops with the last handle, so a crashed copy
// never leaves it taken; and a named pipe for the requests, named after the user and
// the session (pipes are seen by every session of the machine).
QString WindowsInstanceLockName(const std::string& sessionId);
QString WindowsInstanceSocketName(const std::string& sessionId);
// The mutex's handle when no other process holds it, else nullptr.
void* WindowsTakeInstanceLock(const QString& name);
void WindowsDropInstanceLock(void* handle);

}  // namespace duskvane

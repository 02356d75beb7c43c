#include "Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace duskvane::testing {

bool RunningAsRoot() { return ::geteuid() == 0; }

TestUser UnprivilegedUser() {
    if (!RunningAsRoot()) return {::getuid(), ::getgid()};
    const passwd* user = ::getpwnam("nobody");
    if (!user) throw std::runtime_error("there is no user nobody to run permission tests as");
    const group* nogroup = ::getgrnam("nogroup");
    return {user->pw_uid, nogroup ? nogroup->gr_gid : user->pw_gid};
}

void HandToUnprivilegedUser(const std::filesystem::path& path) {
    if (!RunningAsRoot()) return;
    const TestUser user = UnprivilegedUser();
    if (::chown(path.c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("cannot give " + path.string() + " to the unprivileged user");
}

::testing::AssertionResult RunAsUnprivilegedUser(const std::function<void()>& body) {
    const TestUser user = UnprivilegedUser();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0) {
        // _exit everywhere: the child must not run the parent's destructors (its
        // temporary folders) or its exit handlers.
        if (RunningAsRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
             ::setresuid(user.uid, user.uid, user.uid) != 0 || ::geteuid() == 0)) {
            std::fprintf(stderr, "could not become uid %u gid %u\n", unsigned(user.uid), unsigned(user.gid));
            std::fflush(nullptr);
            ::_exit(3);
        }
        int code = 0;
        try {
            body();
            code = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "unexpected exception: %s\n", e.what());
            code = 2;
        } catch (...) {
            code = 2;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return ::testing::AssertionFailure() << "lost the child process";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "as uid " << user.uid << ": ";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return failure << "the checks above failed";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return failure << "the body threw (see above)";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return failure << "could not drop privileges";
    return failure << "the child ended with wait status " << status;
}

}  // namespace duskvane::testing

#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace duskvane::testing {

// The user a permission test acts as: nobody/nogroup when the tests run as root (a
// read-only file or folder stops root from nothing), this user otherwise.
struct TestUser {
    uid_t uid;
    gid_t gid;
};
TestUser UnprivilegedUser();
bool RunningAsRoot();

// Gives `path` (and, for a folder, nothing below it) to the unprivileged user so that
// it can make its files there. Does nothing when the tests do not run as root.
void HandToUnprivilegedUser(const std::filesystem::path& path);

// Runs `body` in a child process as the unprivileged user. GoogleTest assertions in the
// body are printed by the child; the result fails when any of them failed, the body
// threw, or the child could not drop its privileges.
::testing::AssertionResult RunAsUnprivilegedUser(const std::function<void()>& body);

}  // namespace duskvane::testing

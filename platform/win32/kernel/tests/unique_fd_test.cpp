#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Each descriptor is closed exactly once, by whoever holds it last; -1 is never closed.
TEST(UniqueFd, ClosesOnceByItsLastOwner) {
    int raw = openNull();
    ASSERT_GE(raw, 0);
    {
        platform::UniqueFd a(raw);
        EXPECT_TRUE(a);
        platform::UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
        platform::UniqueFd c;
        c = std::move(b);
        platform::UniqueFd& alias = c;
        c = std::move(alias); // a move onto itself keeps the descriptor
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));

    int kept = openNull();
    {
        platform::UniqueFd owner(kept);
        EXPECT_EQ(owner.release(), kept);
        EXPECT_EQ(owner.get(), -1);
    }
    EXPECT_TRUE(isOpen(kept));

    int other = openNull();
    platform::UniqueFd owner(kept);
    owner.reset(other);
    EXPECT_FALSE(isOpen(kept));
    EXPECT_TRUE(isOpen(other));
    owner.reset(other); // holding the same one again closes nothing
    EXPECT_TRUE(isOpen(other));
    errno = EAGAIN;
    owner.reset();
    EXPECT_EQ(errno, EAGAIN) << "a caller's errno survives the close";
    EXPECT_FALSE(isOpen(other));
    EXPECT_FALSE(owner);
}

} // namespace

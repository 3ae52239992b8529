/*
 * Gathers random bytes through one running count shared by both sources, so the device read
 * carries on where getrandom stopped. The fixed-size call turns a false result into an abort, so
 * its callers never have to handle a failure.
 */
#include "platform/os/Random.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace zavek::os {

bool RandomBytes(void* buffer, std::size_t size)
{
    auto* p = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = getrandom(p + done, size - done, 0);
        // getrandom may give fewer bytes than asked for, so the count moves by n and the loop asks
        // for the rest.
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // no getrandom: fall back to the device
    }
    if (done == size)
        return true;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n > 0)
            done += std::size_t(n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    ::close(fd);
    return done == size;
}

std::array<unsigned char, 16> RandomBytes16()
{
    std::array<unsigned char, 16> bytes{};
    if (!RandomBytes(bytes.data(), bytes.size())) {
        std::fputs("zavek: the system gives no random bytes\n", stderr);
        std::abort();
    }
    return bytes;
}

} // namespace zavek::os

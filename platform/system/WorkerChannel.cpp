/*
 * Wraps sendmsg and recvmsg so that one record and its descriptors travel as a single message.
 * Both keep the control data in a fixed buffer on the stack and retry when a signal interrupts
 * them. Passed descriptors are duplicates: the sender still owns its own, and the receiver has to
 * close those it is given.
 */
#include "platform/system/WorkerChannel.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

bool SendRecord(int channel, const void *record, std::size_t size, const int *fds, int fdCount) {
    iovec iov = {const_cast<void *>(record), size};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedFds)] = {};
    if (fdCount > 0 && fdCount <= kMaxPassedFds) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * std::size_t(fdCount));
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * std::size_t(fdCount));
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * std::size_t(fdCount));
    }
    ssize_t n;
    // Without MSG_NOSIGNAL, a peer that has gone would raise SIGPIPE here instead of giving an
    // EPIPE error.
    do n = sendmsg(channel, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(size);
}

ssize_t ReceiveRecord(int channel, void *record, std::size_t size, int *fds, int maxFds, int *fdCount, bool dontWait) {
    *fdCount = 0;
    iovec iov = {record, size};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    // Close-on-exec is set as the descriptors arrive, leaving no moment in which a program started
    // by another thread could inherit them.
    do n = recvmsg(channel, &msg, MSG_CMSG_CLOEXEC | (dontWait ? MSG_DONTWAIT : 0));
    while (n < 0 && errno == EINTR);
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const int count = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < count; ++i) {
            int got;
            std::memcpy(&got, CMSG_DATA(c) + std::size_t(i) * sizeof(int), sizeof got);
            if (*fdCount < maxFds)
                fds[(*fdCount)++] = got;
            else
                close(got);
        }
    }
    // Checked after the loop, so descriptors that did arrive are already in fds and remain the
    // caller's to close even with -1.
    if (n >= 0 && (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return -1;
    return n;
}

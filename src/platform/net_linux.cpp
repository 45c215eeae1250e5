/*
 * Waits by polling, so that a read or write on a non-blocking socket holds its caller for a
 * limited time. receiveSome and sendSome try the system call first and turn to waitFor only when
 * it reports that it would block, so makeNonBlocking has to come before them; on a blocking socket
 * that first call would itself wait. The wake socket is a datagram socket that talks to itself: a
 * thread lists it in pollReadable, another ends the wait with wakeSocket, and drainWakeSocket
 * makes it quiet again.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/net.h"

namespace corvane::platform {
namespace {

int fd(SocketId socket) { return static_cast<int>(socket); }

// True also for an error or a hang-up, which poll reports unasked; the caller's next recv or send
// then shows what happened. A timeout and a failed poll both give false. After a signal the wait
// starts again with the full timeoutMs.
bool waitFor(SocketId socket, short events, int timeoutMs) {
    pollfd item{fd(socket), events, 0};
    for (;;) {
        const int n = ::poll(&item, 1, timeoutMs);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return false;
    }
}

// For a family other than IPv4 and IPv6 the ip becomes empty but port is left as it was, which is
// why the callers set port to 0 first.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    ip = text;
}

}  // namespace

int pollReadable(std::span<PollItem> items, int timeoutMs) {
    std::vector<pollfd> fds(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) fds[i] = pollfd{fd(items[i].socket), POLLIN, 0};
    int n;
    do {
        n = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR);
    // A hang-up or error counts as readable too, so that the reader gets to see it. On a timeout
    // or failure all flags are cleared and none stays set from an earlier round.
    for (std::size_t i = 0; i < items.size(); ++i) items[i].readable = n > 0 && fds[i].revents != 0;
    return n;
}

bool makeNonBlocking(SocketId socket) {
    // F_SETFL replaces the whole set of flags, so the current ones are read and kept.
    const int flags = ::fcntl(fd(socket), F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

// With timeoutMs 50 and nothing queued, recv gives EAGAIN, waitFor waits up to 50 ms and timeoutMs
// drops to 0; the second recv then returns data, or kWouldBlock without a further wait.
long receiveSome(SocketId socket, char* buffer, std::size_t size, int timeoutMs) {
    for (;;) {
        const ssize_t n = ::recv(fd(socket), buffer, size, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return kSocketError;
        if (timeoutMs <= 0 || !waitFor(socket, POLLIN, timeoutMs)) return kWouldBlock;
        timeoutMs = 0;  // one wait per call; the next recv tells what came
    }
}

long sendSome(SocketId socket, const char* data, std::size_t size, int timeoutMs) {
    for (;;) {
        // A peer that has gone must not end the process with SIGPIPE.
        const ssize_t n = ::send(fd(socket), data, size, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return kSocketError;
        if (timeoutMs <= 0 || !waitFor(socket, POLLOUT, timeoutMs)) return kWouldBlock;
        timeoutMs = 0;
    }
}

bool waitWritable(SocketId socket, int timeoutMs) { return waitFor(socket, POLLOUT, timeoutMs); }

// The shutdown acts on the connection itself, so the peer sees its end even while a duplicate of
// the descriptor is still open.
void closeSocket(SocketId socket) {
    ::shutdown(fd(socket), SHUT_RDWR);
    ::close(fd(socket));
}

SocketId connectLoopback(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return kNoSocket;
    }
    return static_cast<SocketId>(s);
}

void finishSending(SocketId socket) { ::shutdown(fd(socket), SHUT_WR); }

void peerAddress(SocketId socket, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (::getpeername(fd(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

void localAddress(SocketId socket, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

SocketId openWakeSocket() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: bind with port 0 lets the system pick a free port, getsockname writes
    // that port into address, and connect then aims the socket at itself. Being connected, it also
    // takes no datagrams from other senders.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return kNoSocket;
    }
    return static_cast<SocketId>(s);
}

// The result can be ignored: if the queue is full, a datagram is already waiting, and one is
// enough to end the poll.
void wakeSocket(SocketId socket) {
    const char byte = 1;
    (void)::send(fd(socket), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Each recv takes one datagram, so several wakes need several rounds. Left unread, they would make
// the next pollReadable return at once.
void drainWakeSocket(SocketId socket) {
    char buffer[64];
    while (::recv(fd(socket), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace corvane::platform

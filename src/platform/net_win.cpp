/*
 * Waits with WSAPoll and reads failures from WSAGetLastError, since Winsock does not report them
 * in errno. receiveSome and sendSome try the call, wait at most once through waitFor and try
 * again, which needs a socket already in non-blocking mode. Winsock must be running before the
 * socket calls here; connectLoopback starts it itself, while the other functions count on it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "platform/net.h"

namespace corvane::platform {
namespace {

SOCKET sock(SocketId socket) { return static_cast<SOCKET>(socket); }

// An error or hang-up makes this true as well, and the next recv or send reports it. A timeout and
// a failed WSAPoll look the same to the caller: false.
bool waitFor(SocketId socket, short events, int timeoutMs) {
    WSAPOLLFD item{sock(socket), events, 0};
    return ::WSAPoll(&item, 1, timeoutMs) > 0;
}

// Writes port only for IPv4 and IPv6; the callers reset it to 0 beforehand so that another family
// leaves no old value behind.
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
    std::vector<WSAPOLLFD> fds(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) fds[i] = WSAPOLLFD{sock(items[i].socket), POLLRDNORM, 0};
    const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    // WSAPoll sets error and hang-up bits without being asked, and these count as readable, so
    // that the following receive can find the broken connection.
    for (std::size_t i = 0; i < items.size(); ++i) items[i].readable = n > 0 && fds[i].revents != 0;
    return n == SOCKET_ERROR ? -1 : n;
}

bool makeNonBlocking(SocketId socket) {
    u_long on = 1;
    return ::ioctlsocket(sock(socket), FIONBIO, &on) == 0;
}

// WSAEWOULDBLOCK is the one error that leads to a wait; others end the call with kSocketError.
// Setting timeoutMs to 0 after the wait means that a second WSAEWOULDBLOCK returns kWouldBlock
// instead of waiting again.
long receiveSome(SocketId socket, char* buffer, std::size_t size, int timeoutMs) {
    for (;;) {
        const int n = ::recv(sock(socket), buffer, static_cast<int>(size), 0);
        if (n >= 0) return n;
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return kSocketError;
        if (timeoutMs <= 0 || !waitFor(socket, POLLRDNORM, timeoutMs)) return kWouldBlock;
        timeoutMs = 0;
    }
}

// May send less than size when the send buffer has little room, so the caller goes on from the
// returned count.
long sendSome(SocketId socket, const char* data, std::size_t size, int timeoutMs) {
    for (;;) {
        const int n = ::send(sock(socket), data, static_cast<int>(size), 0);
        if (n >= 0) return n;
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return kSocketError;
        if (timeoutMs <= 0 || !waitFor(socket, POLLWRNORM, timeoutMs)) return kWouldBlock;
        timeoutMs = 0;
    }
}

bool waitWritable(SocketId socket, int timeoutMs) { return waitFor(socket, POLLWRNORM, timeoutMs); }

void closeSocket(SocketId socket) {
    ::shutdown(sock(socket), SD_BOTH);
    ::closesocket(sock(socket));
}

SocketId connectLoopback(int port) {
    WSADATA data;
    // Start-up has to succeed before the socket call, which would otherwise fail in a process that
    // has not used Winsock yet.
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return kNoSocket;  // counted; harmless when started
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketId>(s);
}

void finishSending(SocketId socket) { ::shutdown(sock(socket), SD_SEND); }

void peerAddress(SocketId socket, std::string& ip, int& port) {
    sockaddr_storage address{};
    int length = sizeof address;
    ip.clear();
    port = 0;
    if (::getpeername(sock(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

void localAddress(SocketId socket, std::string& ip, int& port) {
    sockaddr_storage address{};
    int length = sizeof address;
    ip.clear();
    port = 0;
    if (::getsockname(sock(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

SocketId openWakeSocket() {
    // The server has started Winsock before any connection reaches the gate.
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long on = 1;
    // bind with port 0 gets a free port, getsockname reads it back into address, and connect makes
    // that port the socket's own peer. Non-blocking mode belongs to the set-up here, because the
    // send and recv calls below pass no flag for it: without it drainWakeSocket would hang once
    // the queue is empty.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::ioctlsocket(s, FIONBIO, &on) != 0) {
        ::closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketId>(s);
}

// A failed send is ignored, as one datagram already queued ends the wait just as well.
void wakeSocket(SocketId socket) {
    const char byte = 1;
    (void)::send(sock(socket), &byte, 1, 0);
}

// Reads one datagram per round until recv reports WSAEWOULDBLOCK, so that earlier wakes do not end
// the next wait.
void drainWakeSocket(SocketId socket) {
    char buffer[64];
    while (::recv(sock(socket), buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace corvane::platform

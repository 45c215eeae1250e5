#pragma once
// The few socket operations the web server's connection gate needs beyond
// what the HTTP library does: waiting on many sockets at once, reads and
// writes that never block past a given time, and a socket that wakes a wait.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace corvane::platform {

// A connected socket as the system names it (a descriptor on Linux, a SOCKET
// on Windows).
using SocketId = std::uint64_t;
inline constexpr SocketId kNoSocket = ~SocketId{0};

struct PollItem {
    SocketId socket = 0;
    bool readable = false;  // set by pollReadable: data, end of stream or an error waits
};

// Waits up to timeoutMs (0: not at all) until at least one socket has
// something to read; the number that have, or -1 when the wait failed.
int pollReadable(std::span<PollItem> items, int timeoutMs);

// Puts the socket into non-blocking mode; every read and write below waits by
// polling instead.
bool makeNonBlocking(SocketId socket);

enum : long { kWouldBlock = -1, kSocketError = -2 };

// One receive: bytes read (> 0), 0 at the end of the stream, kWouldBlock when
// nothing came within timeoutMs, kSocketError on a failed connection.
long receiveSome(SocketId socket, char* buffer, std::size_t size, int timeoutMs);

// One send: bytes written (> 0), kWouldBlock when the peer read nothing within
// timeoutMs, kSocketError on a failed connection.
long sendSome(SocketId socket, const char* data, std::size_t size, int timeoutMs);

// Whether a send could go out within timeoutMs.
bool waitWritable(SocketId socket, int timeoutMs);

void closeSocket(SocketId socket);

// A blocking TCP connection to 127.0.0.1:port (clients in tests and
// benchmarks); kNoSocket when refused.
SocketId connectLoopback(int port);

// Ends the sending half: the peer reads the end of the stream, replies can
// still come back.
void finishSending(SocketId socket);

// The address and port of either end; empty and 0 when unknown.
void peerAddress(SocketId socket, std::string& ip, int& port);
void localAddress(SocketId socket, std::string& ip, int& port);

// A loopback datagram socket connected to itself: wakeSocket sends it one
// byte, which ends a pollReadable that includes it; drainWakeSocket reads
// what has come. kNoSocket when it could not be made.
SocketId openWakeSocket();
void wakeSocket(SocketId socket);
void drainWakeSocket(SocketId socket);

}  // namespace corvane::platform

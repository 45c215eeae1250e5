/*
 * Places one watching thread between httplib's listener and its request handling, so a connection
 * that is idle or still sending its header holds no worker. An accepted socket enters through
 * admit and the inbox; the watcher gathers its bytes until assess finds the request ready, and
 * settle pushes it to a lane. A worker pops it, lets httplib process one request through a
 * GateStream, then closes it or returns it to the inbox. Connections are moved between these
 * places, so their fields need no lock of their own.
 */
#include "host/connection_gate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "support/text.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using platform::SocketId;

// Works only when set on the worker thread that is serving the request: serve clears it before
// process_request and reads it afterwards.
thread_local bool closeAfterReply = false;

// Rounds down, so less than a millisecond left gives 0, the same as a deadline already passed.
int millisUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Nothing closes the socket on destruction: whoever holds a Connection must close it or pass it
// on.
struct Connection {
    SocketId socket = platform::kNoSocket;
    std::string buffer;  // received and not yet read by httplib
    // The first byte of the pending request, or when the connection went idle.
    Clock::time_point since = Clock::now();
    bool requestStarted = false;
    bool peerClosed = false;  // the end of the stream follows the buffer
    int served = 0;
};

enum class Readiness { Incomplete, Ready, Refused };

// Whether the buffer holds a whole request (or as much of one as is gathered).
Readiness assess(const Connection& c, const GateLimits& limits) {
    std::size_t headerEnd = c.buffer.find("\r\n\r\n");
    if (headerEnd != std::string::npos) {
        // Now the offset of the body: for "GET / HTTP/1.1" and a blank line, the match at 14 gives
        // 18.
        headerEnd += 4;
    } else if ((headerEnd = c.buffer.find("\n\n")) != std::string::npos) {
        headerEnd += 2;
    } else {
        if (c.buffer.size() > limits.maxHeaderBytes) return Readiness::Refused;
        // A peer that has stopped sending gets its answer (a 400) from httplib.
        return c.peerClosed && !c.buffer.empty() ? Readiness::Ready : Readiness::Incomplete;
    }
    if (headerEnd > limits.maxHeaderBytes) return Readiness::Refused;
    // No more bytes can come, so waiting for the rest of a body would be pointless.
    if (c.peerClosed) return Readiness::Ready;
    // Lower case makes the searches ignore case without shifting offsets. The newline leading each
    // searched name ties it to the start of a line, so X-Content-Length does not match.
    const std::string header = toLowerASCII(std::string_view(c.buffer).substr(0, headerEnd));
    // Chunked bodies are read by the worker, within the same deadline, and a
    // client that waits for "100 Continue" sends its body only after it.
    if (header.find("\ntransfer-encoding:") != std::string::npos || header.find("\nexpect:") != std::string::npos)
        return Readiness::Ready;
    const std::size_t at = header.find("\ncontent-length:");
    if (at == std::string::npos) return Readiness::Ready;
    // Always found, because the header ends in a newline. The 16 below is the length of the
    // searched name with its newline and colon.
    const std::size_t lineEnd = header.find('\n', at + 1);
    const std::int64_t length = parseCount(trimSpace(
        std::string_view(header).substr(at + 16, lineEnd - (at + 16))));
    // A body too large to gather goes to a worker at once, which reads the remainder from the
    // socket through GateStream.
    if (length <= 0 || static_cast<std::uint64_t>(length) > limits.maxGatheredBody) return Readiness::Ready;
    // With a header of 100 bytes and a length of 50, the request is ready once 150 bytes are here.
    return c.buffer.size() - headerEnd >= static_cast<std::size_t>(length) ? Readiness::Ready
                                                                           : Readiness::Incomplete;
}

// What httplib reads and writes for one request: the gathered bytes first,
// then the socket, never past the request's deadline.
class GateStream final : public httplib::Stream {
public:
    GateStream(Connection& c, Clock::time_point deadline, std::chrono::milliseconds writeTimeout)
        : c_(c), deadline_(deadline), writeTimeoutMs_(static_cast<int>(writeTimeout.count())) {}

    bool is_readable() const override {
        // The end of the stream counts as readable, so that the caller goes on to read and gets
        // its 0 instead of waiting.
        if (offset_ < c_.buffer.size() || c_.peerClosed) return true;
        platform::PollItem item{c_.socket};
        return platform::pollReadable({&item, 1}, millisUntil(deadline_)) > 0;
    }
    bool is_writable() const override { return platform::waitWritable(c_.socket, writeTimeoutMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (offset_ < c_.buffer.size()) {
            const std::size_t n = std::min(size, c_.buffer.size() - offset_);
            std::copy_n(c_.buffer.data() + offset_, n, ptr);
            // The buffer is not cut while reading; the offset marks what httplib has consumed, and
            // keepLeftover removes it in one step.
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        if (c_.peerClosed) return 0;
        const int wait = millisUntil(deadline_);
        // No time left is treated like a wait that brought nothing: both end in broken_, and serve
        // then closes the connection.
        const long n = wait > 0 ? platform::receiveSome(c_.socket, ptr, size, wait) : platform::kWouldBlock;
        if (n > 0) return n;
        if (n == 0) {
            c_.peerClosed = true;
            return 0;
        }
        broken_ = true;  // too slow, or the connection failed
        return -1;
    }

    // Sends all of it or fails. The timeout is passed anew for each piece, so it limits a stall,
    // not the length of a whole reply.
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t sent = 0;
        while (sent < size) {
            const long n = platform::sendSome(c_.socket, ptr + sent, size - sent, writeTimeoutMs_);
            if (n <= 0) {
                broken_ = true;
                return -1;
            }
            sent += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        platform::peerAddress(c_.socket, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        platform::localAddress(c_.socket, ip, port);
    }
    socket_t socket() const override { return static_cast<socket_t>(c_.socket); }

    bool broken() const { return broken_; }
    // The bytes after this request (a pipelined next one), kept for it.
    void keepLeftover() { c_.buffer.erase(0, offset_); }

private:
    Connection& c_;
    Clock::time_point deadline_;
    int writeTimeoutMs_;
    std::size_t offset_ = 0;
    bool broken_ = false;
};

class Lane {
public:
    void push(Connection c) {
        {
            std::lock_guard lock(lock_);
            queue_.push_back(std::move(c));
        }
        ready_.notify_one();
    }
    // False once stopped.
    bool pop(Connection& out) {
        std::unique_lock lock(lock_);
        ready_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
        // The wait ends only for a queued connection or a stop, so an empty queue here means
        // stopped.
        if (queue_.empty()) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }
    // Connections in the queue are closed without an answer, while a request that a worker has
    // already taken runs on.
    void stop() {
        {
            std::lock_guard lock(lock_);
            stopped_ = true;
            for (auto& c : queue_) platform::closeSocket(c.socket);
            queue_.clear();
        }
        ready_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Connection> queue_;
    bool stopped_ = false;
};

}  // namespace

void closeConnectionAfterReply() { closeAfterReply = true; }

// Erases whole Range lines, so such a request is handled as if it had asked for no ranges. A line
// with n commas names n + 1 ranges, so exactly kMaxRanges of them still pass.
void dropExcessRanges(std::string& request) {
    std::size_t linesEnd = request.find("\r\n\r\n");
    if (linesEnd != std::string::npos) {
        // Keeps the last header line's own line break inside the limit and leaves the blank line
        // outside: a match at 14 gives 16.
        linesEnd += 2;
    } else if ((linesEnd = request.find("\n\n")) != std::string::npos) {
        linesEnd += 1;
    } else {
        return;
    }
    std::size_t line = request.find('\n') + 1;  // past the request line
    while (line < linesEnd) {
        // Bounded by linesEnd, so a line never reaches into the blank line or the body.
        const std::size_t end = std::min(request.find('\n', line), linesEnd - 1) + 1;
        const std::string_view text(request.data() + line, end - line);
        constexpr std::string_view name = "range:";
        if (text.size() > name.size() && toLowerASCII(text.substr(0, name.size())) == name &&
            static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) >= kMaxRanges) {
            request.erase(line, end - line);
            // The next line now starts at the same offset, so line stays put and two Range lines
            // in a row are both examined.
            linesEnd -= end - line;
            continue;
        }
        line = end;
    }
}

struct GatedServer::Gate {
    GatedServer& server;
    GateLimits limits;
    SocketId wake = platform::openWakeSocket();
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> open{0};  // connections anywhere in the gate
    std::mutex inboxLock;
    std::vector<Connection> inbox;  // new connections and those back from a worker
    Lane ordinary, reserved, longLane;
    std::vector<std::thread> threads;

    // The threads start in the body, once the members they use are initialised. Each lane gets at
    // least one worker, except the long lane without paths, which laneFor then never chooses. The
    // reserved lane's own worker keeps its path answered while the ordinary ones are busy.
    Gate(GatedServer& s, GateLimits l) : server(s), limits(std::move(l)) {
        threads.emplace_back([this] { watch(); });
        for (int i = 0; i < std::max(1, limits.workers); ++i) threads.emplace_back([this] { work(ordinary); });
        threads.emplace_back([this] { work(reserved); });
        if (!limits.longLanePaths.empty())
            for (int i = 0; i < std::max(1, limits.longWorkers); ++i) threads.emplace_back([this] { work(longLane); });
    }

    // The flag is set before the wake, so the watcher sees it when its poll returns. The inbox
    // needs no lock after the joins, and the wake socket is closed last because workers use it in
    // giveBack until they end.
    ~Gate() {
        stopping = true;
        platform::wakeSocket(wake);
        ordinary.stop();
        reserved.stop();
        longLane.stop();
        for (auto& t : threads) t.join();
        for (auto& c : inbox) platform::closeSocket(c.socket);
        if (wake != platform::kNoSocket) platform::closeSocket(wake);
    }

    void close(Connection& c) {
        platform::closeSocket(c.socket);
        c.socket = platform::kNoSocket;
        // Returns the place that admit counted; without it the gate would fill up and refuse new
        // connections.
        open.fetch_sub(1);
    }

    void admit(SocketId socket) {
        // Refused sockets are closed without a reply. One that cannot be made non-blocking is
        // refused because it could hold up the watcher, and with it the other connections.
        if (stopping || open.load() >= limits.maxConnections || !platform::makeNonBlocking(socket)) {
            platform::closeSocket(socket);
            return;
        }
        open.fetch_add(1);
        giveBack(Connection{.socket = socket});
    }

    void giveBack(Connection c) {
        {
            std::lock_guard lock(inboxLock);
            inbox.push_back(std::move(c));
        }
        // Signalled after the push: the other way round, the watcher could drain the signal, find
        // the inbox empty and go back to sleep.
        platform::wakeSocket(wake);
    }

    static bool postsTo(const std::string& buffer, const std::string& path) {
        if (path.empty()) return false;
        const std::string prefix = "POST " + path;
        if (buffer.compare(0, prefix.size(), prefix) != 0 || buffer.size() <= prefix.size()) return false;
        // The path must end here: "/upload" matches "POST /upload?x=1" but not "POST /uploads".
        const char next = buffer[prefix.size()];
        return next == ' ' || next == '?';
    }

    Lane& laneFor(const std::string& buffer) {
        if (postsTo(buffer, limits.reservedLanePath)) return reserved;
        for (const auto& path : limits.longLanePaths)
            if (postsTo(buffer, path)) return longLane;
        return ordinary;
    }

    // Moves a connection on; false when it stays parked.
    bool settle(Connection& c, Clock::time_point now) {
        if (c.requestStarted || !c.buffer.empty()) {
            switch (assess(c, limits)) {
                case Readiness::Ready:
                    dropExcessRanges(c.buffer);
                    // The lane is chosen before c is moved, as C++17 evaluates the object of a
                    // call before its arguments.
                    laneFor(c.buffer).push(std::move(c));
                    return true;
                case Readiness::Refused:
                    close(c);
                    return true;
                case Readiness::Incomplete:
                    break;
            }
        }
        // since has two meanings, and requestStarted tells which limit goes with it. A closed peer
        // gets this far only with an empty buffer, as assess settles the others.
        const auto limit = c.requestStarted ? limits.requestDeadline : limits.idleTimeout;
        if (c.peerClosed || now - c.since >= limit) {
            close(c);
            return true;
        }
        return false;
    }

    // The one thread that holds every connection between requests.
    void watch() {
        std::vector<Connection> parked;
        std::vector<platform::PollItem> items;
        std::vector<char> chunk(64 * 1024);
        while (!stopping) {
            {
                std::vector<Connection> arrived;
                {
                    std::lock_guard lock(inboxLock);
                    // Swapping keeps the lock short: settling happens outside it, so workers
                    // giving connections back hardly wait.
                    arrived.swap(inbox);
                }
                const auto now = Clock::now();
                // Settled before polling, since a connection back from a worker may already hold a
                // whole pipelined request and no further bytes would come to announce it.
                for (auto& c : arrived)
                    if (!settle(c, now)) parked.push_back(std::move(c));
            }
            auto next = Clock::now() + std::chrono::seconds(1);
            for (const auto& c : parked)
                next = std::min(next, c.since + (c.requestStarted ? limits.requestDeadline : limits.idleTimeout));
            // The wake socket takes the first place, so parked[i] belongs to items[i + 1] below.
            items.assign(1, platform::PollItem{wake});
            for (const auto& c : parked) items.push_back(platform::PollItem{c.socket});
            // One millisecond more, so a deadline has passed when the wait ends.
            platform::pollReadable(items, millisUntil(next) + 1);
            // Drained before the inbox is taken at the top of the loop, so a signal that arrives
            // later ends the next poll at once.
            if (items[0].readable) platform::drainWakeSocket(wake);
            const auto now = Clock::now();
            std::vector<Connection> still;
            still.reserve(parked.size());
            for (std::size_t i = 0; i < parked.size(); ++i) {
                Connection& c = parked[i];
                if (items[i + 1].readable && !receive(c, chunk, now)) {
                    close(c);
                    continue;
                }
                // Runs for silent connections too, which is how their deadlines take effect.
                if (!settle(c, now)) still.push_back(std::move(c));
            }
            parked.swap(still);
        }
        for (auto& c : parked) close(c);
    }

    // Reads what has arrived; false when the connection failed.
    bool receive(Connection& c, std::vector<char>& chunk, Clock::time_point now) {
        // Enough for assess to decide on: a header and a gathered body within their limits never
        // need more. Limits of 8 KiB and 64 KiB give 72 KiB; bytes beyond that stay in the socket.
        const std::size_t cap = limits.maxHeaderBytes + limits.maxGatheredBody;
        for (;;) {
            if (c.buffer.size() >= cap) return true;
            const std::size_t room = cap - c.buffer.size();
            const long n = platform::receiveSome(c.socket, chunk.data(), std::min(room, chunk.size()), 0);
            if (n == platform::kWouldBlock) return true;
            if (n == platform::kSocketError) return false;
            if (n == 0) {
                c.peerClosed = true;
                return true;
            }
            // Only the first byte starts the clock, so a client sending a byte now and then cannot
            // extend its deadline.
            if (!c.requestStarted) {
                c.requestStarted = true;
                c.since = now;
            }
            c.buffer.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }

    void work(Lane& lane) {
        Connection c;
        while (lane.pop(c)) serve(c);
    }

    void serve(Connection& c) {
        // httplib keeps the timeout in two parts: 5 seconds and 500000 microseconds give 5500
        // milliseconds.
        const auto writeTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(server.write_timeout_sec_) + std::chrono::microseconds(server.write_timeout_usec_));
        // Counted from the first byte, so gathering uses up the same allowance: with a limit of 30
        // seconds, 8 spent gathering leave 22 for reading here.
        GateStream stream(c, c.since + limits.requestDeadline, writeTimeout);
        // Counts this request: with a maximum of 100, the hundredth is answered and the connection
        // then closes.
        const bool last = ++c.served >= limits.keepAliveMaxRequests;
        bool clientClose = false;
        closeAfterReply = false;
        const bool ok = server.process_request(stream, last, clientClose, nullptr);
        // Must precede the tests of c.buffer below, which would otherwise take the consumed
        // request for a pipelined one.
        stream.keepLeftover();
        if (!ok || clientClose || last || closeAfterReply || stream.broken() ||
            (c.peerClosed && c.buffer.empty()) || stopping) {
            close(c);
            return;
        }
        // Leftover bytes already belong to the next request. Its time starts now, so the time
        // spent on this reply is not charged to it.
        c.requestStarted = !c.buffer.empty();
        c.since = Clock::now();
        // Asks for the memory of a large request back, as the connection may now sit idle for
        // long.
        c.buffer.shrink_to_fit();
        giveBack(std::move(c));
    }
};

GatedServer::GatedServer(GateLimits limits) {
    // The listener's own queue only hands sockets to the gate.
    struct Handover final : httplib::TaskQueue {
        void enqueue(std::function<void()> fn) override { fn(); }
        void shutdown() override {}
    };
    new_task_queue = [] { return new Handover; };
    // Only for the Keep-Alive header that httplib writes: the gate applies them.
    set_keep_alive_max_count(static_cast<std::size_t>(limits.keepAliveMaxRequests));
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idleTimeout).count());
    // Comes last because it moves limits away, which the calls above still read.
    gate_ = std::make_unique<Gate>(*this, std::move(limits));
}

// gate_ is destroyed after this body but before the httplib base, so the workers are joined while
// the server they call still exists.
GatedServer::~GatedServer() { stop(); }

bool GatedServer::process_and_close_socket(socket_t sock) {
    gate_->admit(static_cast<platform::SocketId>(sock));
    // Means only that the gate took the socket over; it may stay open long after this returns.
    return true;
}

}  // namespace corvane

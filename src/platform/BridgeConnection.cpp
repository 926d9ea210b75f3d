#include "platform/BridgeConnection.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "util/AsciiText.h"

namespace {

thread_local CConnectionStream* t_currentStream = nullptr;
// Whether the calling worker took a stranger's request, within the strangers' share of the workers.
thread_local bool t_servingStranger = false;

using Clock = std::chrono::steady_clock;

void GetAddress(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

bool HoldsWholeHead(const std::string& received) {
    return received.find("\r\n\r\n") != std::string::npos;
}

// Whether the head line starting at `line` (up to `limit`) names a header the server drops, and how long
// that name is: the server reads no cookie (any server on the machine can set those of our host),
// compresses no answer (on loopback that saves no time, and the library's brotli takes most of a second
// of a core for one public script, which anyone here could ask for without end), and serves no byte
// range (thousands of overlapping ranges of one page made an answer of hundreds of megabytes).
size_t MatchDroppedName(const std::string& received, size_t line, size_t limit) {
    constexpr std::string_view kNames[] = {"cookie:", "accept-encoding:", "range:"};
    for (std::string_view name : kNames)
        if (limit - line >= name.size() && EqualsNoCaseAscii(std::string_view(received).substr(line, name.size()), name))
            return name.size();
    return 0;
}

// Drops the Cookie, Accept-Encoding and Range lines of the request head that `received` begins with,
// as they arrive: a flood of them must neither pass the head's limit nor the library's limit of a line.
// An unfinished such line keeps only its name, so what follows of it is dropped as it comes. Every head
// passes here again just before it is served, a pipelined one read behind another included.
void DropUnreadHeaderLines(std::string& received) {
    const size_t headEnd = received.find("\r\n\r\n");
    const size_t end = headEnd == std::string::npos ? received.size() : headEnd + 2;
    size_t line = received.find("\r\n");  // the request line stays
    if (line == std::string::npos || line >= end)
        return;
    line += 2;
    size_t limit = end;
    while (line < limit) {
        size_t eol = received.find("\r\n", line);
        const bool whole = eol != std::string::npos && eol < limit;
        const size_t name = MatchDroppedName(received, line, limit);
        if (name == 0) {
            if (!whole)
                return;
            line = eol + 2;
            continue;
        }
        if (!whole) {
            received.erase(line + name, limit - line - name);
            return;
        }
        received.erase(line, eol + 2 - line);
        limit -= eol + 2 - line;
    }
}

// Reads what the socket holds now, without waiting, onto `received` (at most up to `limit` bytes in
// all, the head's dropped lines not counted). False when the client closed the connection or it failed.
bool ReadAvailable(int sock, std::string& received, size_t limit) {
    char chunk[4096];
    while (received.size() <= limit) {
        ssize_t count = ::recv(sock, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count > 0) {
            received.append(chunk, static_cast<size_t>(count));
            DropUnreadHeaderLines(received);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Sends what the socket takes now, without waiting: the bytes sent (0 when it takes nothing now), -1
// when the connection failed.
ssize_t SendAvailable(int sock, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        const ssize_t count = ::send(sock, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return -1;
    }
    return static_cast<ssize_t>(sent);
}

// What the system holds of the answers sent on the connection that its client has not taken yet.
size_t GetQueuedBytes(int sock) {
    int queued = 0;
    return ::ioctl(sock, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
}

// A connection closed before its client took what was sent ends with a reset, which drops that at
// once: else the system keeps trying to deliver it to a client that may never take it, beyond any bound.
void DropUntaken(int sock) {
    const linger reset{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// A last word to a client whose request is not read, sent only if it fits at once; then the end.
void CloseWithAnswer(int sock, const char* statusLine) {
    if (statusLine) {
        std::string answer =
            std::string("HTTP/1.1 ") + statusLine + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        if (::send(sock, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            // The client takes nothing: it is closed all the same.
        }
        ::shutdown(sock, SHUT_WR);
    }
    ::close(sock);
}

// A quarter of the files the process may open, so that pages, uploads and databases keep the rest;
// within bounds a browser and the window never reach.
size_t GetDefaultMaxConnections() {
    rlimit files{};
    const rlim_t soft = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    return static_cast<size_t>(std::clamp<rlim_t>(soft / 4, 16, 512));
}

// Whether the whole request head that `received` begins with carries the secret in its header (in time
// that does not depend on where a wrong one differs): its request goes to a worker first.
bool HeadHoldsSecret(const std::string& received, const std::string& secret) {
    constexpr std::string_view kName = "\r\nx-tabron-secret:";
    const size_t headEnd = received.find("\r\n\r\n");
    if (secret.empty() || headEnd == std::string::npos)
        return false;
    for (size_t at = received.find("\r\n"); at != std::string::npos && at < headEnd; at = received.find("\r\n", at + 2)) {
        if (!EqualsNoCaseAscii(std::string_view(received).substr(at, kName.size()), kName))
            continue;
        size_t value = at + kName.size();
        while (value < headEnd && (received[value] == ' ' || received[value] == '\t'))
            ++value;
        size_t end = received.find("\r\n", value);
        while (end > value && (received[end - 1] == ' ' || received[end - 1] == '\t'))
            --end;
        if (end - value != secret.size())
            return false;
        unsigned char difference = 0;
        for (size_t i = 0; i < secret.size(); ++i)
            difference |= static_cast<unsigned char>(received[value + i] ^ secret[i]);
        return difference == 0;
    }
    return false;
}

// How long between two words on standard error about connections closed to make room.
constexpr auto kCrowdTellInterval = std::chrono::minutes(1);

// Memory a crowd of connections took is given back once the server holds no more than a browser's few
// again, after at least this many connections ended.
constexpr size_t kQuietConnections = 8;
constexpr unsigned long long kCrowdEnded = 256;

// Strangers' requests take at most this share of the workers at once: a crowd of them, every one
// answered at once (none waits for its client in a worker), can keep no more threads busy, and the
// pages' requests find a worker free and a processor with few others to share.
constexpr size_t kStrangerWorkerShare = 8;

}  // namespace

// The library's workers: each connection it accepts is counted there, on the accepting thread, which
// waits while the server holds as many as it may (the connections stay in the system's queue). The
// pages' requests wait in a line of their own, served before the strangers' (new connections, not known
// yet, in between), and strangers take only a share of the workers, so that no crowd of these stands
// between a page and its answer.
class CConnectionWorkers : public httplib::TaskQueue {
  public:
    CConnectionWorkers(CPageHttpServer& server, size_t count)
        : server(server), strangerLimit(std::max<size_t>(1, count / kStrangerWorkerShare)) {
        for (size_t i = 0; i < count; ++i)
            threads.emplace_back([this]() { Work(); });
    }

    // The library hands over each accepted connection here. A new connection is not known yet: it goes
    // to a worker before any stranger's, which reads its first head and serves it if it is the pages',
    // else hands it to the strangers' line.
    void enqueue(std::function<void()> serve) override {
        server.Admit();
        {
            std::lock_guard<std::mutex> lock(mutex);
            fresh.push_back(std::move(serve));
            ++queued;
        }
        wake.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }
    // A connection already counted comes back (from the waiting room, or a worker that served one of
    // its requests), behind those waiting in its line.
    void Resume(std::function<void()> serve, bool page) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            (page ? pages : others).push_back(std::move(serve));
            ++queued;
        }
        wake.notify_one();
    }
    // Whether connections wait for a worker.
    bool HasQueued() const { return queued > 0; }

  private:
    void Work() {
        for (;;) {
            std::function<void()> serve;
            bool page = false;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] {
                    return ending || !pages.empty() || !fresh.empty() ||
                           (!others.empty() && strangersServed < strangerLimit);
                });
                page = !pages.empty() || !fresh.empty();
                std::deque<std::function<void()>>& line = !pages.empty() ? pages : !fresh.empty() ? fresh : others;
                if (line.empty())
                    return;  // ending, and nothing waits
                serve = std::move(line.front());
                line.pop_front();
                --queued;
                if (!page)
                    ++strangersServed;
            }
            t_servingStranger = !page;
            serve();
            t_servingStranger = false;
            if (page)
                continue;
            bool othersWait = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                --strangersServed;
                othersWait = !others.empty();
            }
            // A stranger's connection may wait for the place this one left.
            if (othersWait)
                wake.notify_one();
        }
    }

    CPageHttpServer& server;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> pages;
    std::deque<std::function<void()>> fresh;  // accepted, nothing read yet
    std::deque<std::function<void()>> others;
    std::atomic<size_t> queued{0};
    const size_t strangerLimit;  // the most workers serving strangers at once
    size_t strangersServed = 0;
    bool ending = false;
    std::vector<std::thread> threads;
};

CConnectionStream::CConnectionStream(int socket, int stop, const ConnectionLimits& connectionLimits,
                                     std::string received)
    : sock(socket), stopFd(stop), limits(connectionLimits), buffer(std::move(received)) {}

bool CConnectionStream::Poll(short events, int milliseconds) const {
    // Reading gives up when the server stops; an answer already on its way is still written.
    pollfd fds[2] = {{sock, events, 0}, {stopFd, POLLIN, 0}};
    const nfds_t count = events == POLLIN ? 2 : 1;
    for (;;) {
        int ready = ::poll(fds, count, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || fds[1].revents != 0)
            return false;
        return fds[0].revents != 0;
    }
}

void CConnectionStream::AdmitBody() {
    inHead = false;
}

void CConnectionStream::Refuse() {
    refused = true;
}

std::string CConnectionStream::TakeUnread() {
    std::string rest = buffer.substr(begin);
    buffer.clear();
    begin = 0;
    return rest;
}

std::string CConnectionStream::TakeUnsent() {
    return std::move(unsent);
}

ssize_t CConnectionStream::Fill() {
    // The head came whole before the request was served: a reader wanting more of it reads a bad head.
    if (refused || inHead)
        return refused ? 0 : -1;
    // The client waits for what was written (an interim answer) before it sends more.
    if (!unsent.empty()) {
        if (!SendWaiting(unsent.data(), unsent.size()))
            return -1;
        unsent.clear();
    }
    char chunk[4096];
    ssize_t count = ::recv(sock, chunk, sizeof chunk, MSG_DONTWAIT);
    while (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (errno != EINTR && !Poll(POLLIN, limits.readMilliseconds))
            return -1;
        count = ::recv(sock, chunk, sizeof chunk, MSG_DONTWAIT);
    }
    if (count <= 0)
        return count;
    buffer.assign(chunk, static_cast<size_t>(count));
    begin = 0;
    return count;
}

bool CConnectionStream::is_readable() const {
    return begin < buffer.size() || (!refused && !inHead && Poll(POLLIN, limits.readMilliseconds));
}

bool CConnectionStream::is_writable() const {
    return unsent.size() < limits.unsentBytes || Poll(POLLOUT, limits.writeMilliseconds);
}

ssize_t CConnectionStream::read(char* ptr, size_t size) {
    if (begin == buffer.size()) {
        ssize_t filled = Fill();
        if (filled <= 0)
            return filled;
    }
    size_t count = std::min(size, buffer.size() - begin);
    std::memcpy(ptr, buffer.data() + begin, count);
    begin += count;
    return static_cast<ssize_t>(count);
}

ssize_t CConnectionStream::write(const char* ptr, size_t size) {
    // What the client does not take at once is kept for the waiting room, within its bound; the
    // worker waits for the client only beyond it.
    if (!unsent.empty()) {
        const ssize_t sent = SendAvailable(sock, unsent.data(), unsent.size());
        if (sent < 0)
            return -1;
        unsent.erase(0, static_cast<size_t>(sent));
    }
    size_t written = 0;
    if (unsent.empty()) {
        const ssize_t sent = SendAvailable(sock, ptr, size);
        if (sent < 0)
            return -1;
        written = static_cast<size_t>(sent);
    }
    if (written < size && GetQueuedBytes(sock) + unsent.size() + (size - written) <= limits.unsentBytes) {
        unsent.append(ptr + written, size - written);
        written = size;
    }
    if (written < size) {
        if (!SendWaiting(unsent.data(), unsent.size()) || !SendWaiting(ptr + written, size - written))
            return -1;
        unsent.clear();
    }
    return static_cast<ssize_t>(size);
}

bool CConnectionStream::SendWaiting(const char* ptr, size_t size) {
    size_t written = 0;
    while (written < size) {
        if (!Poll(POLLOUT, limits.writeMilliseconds))
            return false;
        ssize_t count = ::send(sock, ptr + written, size - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

void CConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        GetAddress(address, ip, port);
}

void CConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        GetAddress(address, ip, port);
}

CPageHttpServer::CPageHttpServer(int stop, const ConnectionLimits& connectionLimits, size_t workerCount)
    : stopFd(stop), limits(connectionLimits), roomWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (limits.maxConnections == 0)
        limits.maxConnections = GetDefaultMaxConnections();
    // The answer's Keep-Alive header tells what the loop below does.
    set_keep_alive_max_count(static_cast<size_t>(limits.requestsPerConnection));
    set_keep_alive_timeout(limits.idleMilliseconds / 1000);
    new_task_queue = [this, workerCount]() {
        auto* pool = new CConnectionWorkers(*this, workerCount);
        workers = pool;
        return pool;
    };
    // A request the library could not read (it answers 400 or the like itself) ends its connection.
    set_logger([](const httplib::Request&, const httplib::Response& response) {
        if (response.status >= 400 && response.status != 404)
            if (CConnectionStream* stream = GetCurrentStream())
                stream->Refuse();
    });
}

CPageHttpServer::~CPageHttpServer() {
    CloseWaitingRoom();
    ::close(roomWakeFd);
}

void CPageHttpServer::RaiseListenQueue() {
    ::listen(svr_sock_, SOMAXCONN);
    std::lock_guard<std::mutex> lock(roomMutex);
    if (room.joinable())
        return;
    roomOpen = true;
    room = std::thread([this]() { RunWaitingRoom(); });
}

void CPageHttpServer::CloseWaitingRoom() {
    {
        std::lock_guard<std::mutex> lock(countMutex);
        closing = true;
    }
    countFreed.notify_all();
    if (room.joinable())
        room.join();
}

unsigned long long CPageHttpServer::GetClosedForRoom(std::chrono::steady_clock::duration within) const {
    const Clock::rep last = lastClosedForRoom;
    if (last == 0 || Clock::now().time_since_epoch().count() - last > within.count())
        return 0;
    return closedForRoom;
}

void CPageHttpServer::Admit() {
    std::unique_lock<std::mutex> lock(countMutex);
    ++connections;
    const size_t spare = std::max<size_t>(1, limits.maxConnections / 8);
    if (connections + spare > limits.maxConnections) {
        // The waiting room makes room; meanwhile no more is accepted than the server may hold.
        uint64_t one = 1;
        if (::write(roomWakeFd, &one, sizeof one) < 0) {
            // The counter is full only if the room is far behind: it wakes anyway.
        }
        countFreed.wait(lock, [this] { return connections <= limits.maxConnections || closing; });
    }
}

void CPageHttpServer::EndConnection(int sock, const char* statusLine) {
    CloseWithAnswer(sock, statusLine);
    size_t left = 0;
    {
        std::lock_guard<std::mutex> lock(countMutex);
        left = --connections;
    }
    countFreed.notify_all();
    // A crowd has gone: the memory its requests and answers took goes back to the system (the workers'
    // allocations stay with the allocator otherwise, long after they were freed).
    if (++endedSinceTrim >= kCrowdEnded && left <= kQuietConnections && endedSinceTrim.exchange(0) >= kCrowdEnded)
        malloc_trim(0);
}

size_t CPageHttpServer::CountConnections() {
    std::lock_guard<std::mutex> lock(countMutex);
    return connections;
}

void CPageHttpServer::MakeRoom(std::vector<Waiting>& waiting) {
    const size_t spare = std::max<size_t>(1, limits.maxConnections / 8);
    unsigned long long closed = 0;
    // What is kept for a connection: the answers' rest here and what the system holds of them.
    auto held = [](const Waiting& connection) { return connection.unsent.size() + connection.queued; };
    auto close = [&](std::vector<Waiting>::iterator victim) {
        // A request begun is told; an answer begun is cut off.
        if (held(*victim) > 0)
            DropUntaken(victim->sock);
        EndConnection(victim->sock, victim->received.empty() || held(*victim) > 0 ? nullptr : "503 Service Unavailable");
        waiting.erase(victim);
        ++closed;
    };
    // The pages' own connections are never closed: they look idle between their calls.
    const auto proven = static_cast<std::ptrdiff_t>(
        std::partition(waiting.begin(), waiting.end(), [](const Waiting& c) { return c.proven; }) - waiting.begin());
    auto strangers = [&waiting, proven]() { return waiting.begin() + proven; };
    auto idle = [](const Waiting& connection) { return connection.received.empty() && connection.unsent.empty(); };
    while (strangers() != waiting.end() && CountConnections() + spare > limits.maxConnections) {
        // The one that sent nothing of a next request and waits longest; else the longest waiting.
        close(std::min_element(strangers(), waiting.end(), [&idle](const Waiting& a, const Waiting& b) {
            return idle(a) != idle(b) ? idle(a) : a.parked < b.parked;
        }));
    }
    auto countHeld = [&]() {
        size_t total = 0;
        for (auto connection = strangers(); connection != waiting.end(); ++connection)
            total += held(*connection);
        return total;
    };
    size_t total = countHeld();
    if (total > limits.unsentTotalBytes) {
        // Clients may have taken some since last seen.
        for (auto connection = strangers(); connection != waiting.end(); ++connection)
            connection->queued = GetQueuedBytes(connection->sock);
        total = countHeld();
    }
    while (total > limits.unsentTotalBytes) {
        // The one that waits longest to send an answer, or for its client to take one.
        auto victim = std::min_element(strangers(), waiting.end(), [&held](const Waiting& a, const Waiting& b) {
            return (held(a) == 0) != (held(b) == 0) ? held(b) == 0 : a.parked < b.parked;
        });
        total -= held(*victim);
        close(victim);
    }
    if (closed == 0)
        return;
    const Clock::time_point now = Clock::now();
    closedForRoom += closed;
    lastClosedForRoom = now.time_since_epoch().count();
    if (lastTold != 0 && now - lastToldAt < kCrowdTellInterval)
        return;
    std::fprintf(stderr,
                 "tabron: the page server holds at most %zu connections and %zu KB of answers not yet taken, and "
                 "closed %llu that waited longest for their client to make room; another program on this machine "
                 "may be opening them\n",
                 limits.maxConnections, limits.unsentTotalBytes / 1024, closedForRoom.load() - lastTold);
    lastTold = closedForRoom;
    lastToldAt = now;
}

CConnectionStream* CPageHttpServer::GetCurrentStream() {
    return t_currentStream;
}

bool CPageHttpServer::process_and_close_socket(socket_t sock) {
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &limits.sendBufferBytes, sizeof limits.sendBufferBytes);
    ServeConnection({sock, std::string(), Clock::now() + std::chrono::milliseconds(limits.idleMilliseconds),
                     limits.requestsPerConnection, Clock::now()});
    return true;
}

void CPageHttpServer::ServeConnection(Waiting connection) {
    const int sock = connection.sock;
    int on = 1;
    int off = 0;
    while (connection.requestsLeft > 0) {
        if (!HoldsWholeHead(connection.received)) {
            const Clock::time_point lingerEnd =
                Clock::now() + std::chrono::milliseconds(connection.proven ? limits.pageLingerMilliseconds
                                                                           : limits.lingerMilliseconds);
            bool open = ReadAvailable(sock, connection.received, limits.headBytes);
            while (open && !HoldsWholeHead(connection.received) &&
                   connection.received.size() <= limits.headBytes) {
                const int left = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(lingerEnd - Clock::now()).count());
                pollfd fds[2] = {{sock, POLLIN, 0}, {stopFd, POLLIN, 0}};
                if (left <= 0 || ::poll(fds, 2, left) <= 0 || fds[1].revents != 0)
                    break;
                open = ReadAvailable(sock, connection.received, limits.headBytes);
            }
            // A client may end its sending with its request: that request is still answered.
            if (!open && !HoldsWholeHead(connection.received)) {
                EndConnection(sock, nullptr);
                return;
            }
            if (!HoldsWholeHead(connection.received)) {
                if (connection.received.size() > limits.headBytes) {
                    EndConnection(sock, "431 Request Header Fields Too Large");
                    return;
                }
                Park(std::move(connection));
                return;
            }
        }
        // A stranger's request is served within the strangers' share of the workers.
        if (!t_servingStranger && !connection.proven && !HeadHoldsSecret(connection.received, secret)) {
            ResumeConnection(std::move(connection));
            return;
        }
        // The one road of every head, a pipelined one read behind the request before it included.
        DropUnreadHeaderLines(connection.received);
        CConnectionStream stream(sock, stopFd, limits, std::move(connection.received));
        t_currentStream = &stream;
        bool closed = false;
        // The answer's head and body leave in one segment: the client wakes once for them.
        setsockopt(sock, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        const bool served = process_request(stream, connection.requestsLeft == 1, closed, nullptr);
        setsockopt(sock, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
        t_currentStream = nullptr;
        --connection.requestsLeft;
        connection.proven = connection.proven || stream.IsProven();
        std::string unsent = stream.TakeUnsent();
        if (served && !unsent.empty()) {
            // The client did not take the whole answer at once: the waiting room sends the rest, then
            // ends the connection or waits for its next request.
            connection.received = stream.TakeUnread();
            connection.unsent = std::move(unsent);
            connection.endAfterAnswer = closed || stream.IsRefused() || connection.requestsLeft == 0;
            connection.deadline = Clock::now() + std::chrono::milliseconds(limits.writeMilliseconds);
            Park(std::move(connection));
            return;
        }
        if (!served || closed || stream.IsRefused()) {
            // The answer is out; a refused client may still be sending the body nobody reads. Closing
            // with unread bytes would reset the connection and could take the answer with it: take a
            // little more first.
            ::shutdown(sock, SHUT_WR);
            if (stream.IsRefused()) {
                char drain[4096];
                pollfd fd{sock, POLLIN, 0};
                for (int rounds = 0; rounds < 64 && ::poll(&fd, 1, 20) > 0; ++rounds)
                    if (::recv(sock, drain, sizeof drain, MSG_DONTWAIT) <= 0)
                        break;
            }
            EndConnection(sock, nullptr);
            return;
        }
        connection.received = stream.TakeUnread();
        connection.deadline = GetWaitDeadline(connection, Clock::now());
        if (connection.requestsLeft > 0 && HoldsWholeHead(connection.received) && workers->HasQueued()) {
            // Others wait for a worker: this connection's next request waits its turn behind them.
            ResumeConnection(std::move(connection));
            return;
        }
    }
    EndConnection(sock, nullptr);
}

Clock::time_point CPageHttpServer::GetWaitDeadline(const Waiting& connection, Clock::time_point now) const {
    if (!connection.received.empty())
        return now + std::chrono::milliseconds(limits.headMilliseconds);
    // The pages' own connection is ended by the browser, never under it: a browser that takes a kept-alive
    // connection just as the server closes it sends its request again on a new one, and the engine of
    // the window then refuses the answer (the address it was sent to changed from "unknown" to local).
    if (connection.proven)
        return Clock::time_point::max();
    return now + std::chrono::milliseconds(limits.idleMilliseconds);
}

void CPageHttpServer::ResumeConnection(Waiting connection) {
    const bool page = connection.proven || HeadHoldsSecret(connection.received, secret);
    workers->Resume([this, taken = std::move(connection)]() mutable { ServeConnection(std::move(taken)); }, page);
}

void CPageHttpServer::Park(Waiting connection) {
    connection.queued = GetQueuedBytes(connection.sock);
    std::unique_lock<std::mutex> lock(roomMutex);
    if (!roomOpen) {
        lock.unlock();
        EndConnection(connection.sock, nullptr);
        return;
    }
    connection.parked = Clock::now();
    arriving.push_back(std::move(connection));
    uint64_t one = 1;
    if (::write(roomWakeFd, &one, sizeof one) < 0) {
        // The counter is full only if the room is far behind: it wakes anyway.
    }
}

bool CPageHttpServer::SendToWaiting(Waiting& connection, short events, Clock::time_point now) {
    const ssize_t sent = SendAvailable(connection.sock, connection.unsent.data(), connection.unsent.size());
    if (sent < 0 || (sent == 0 && (events & (POLLERR | POLLHUP)) != 0)) {
        EndConnection(connection.sock, nullptr);
        return false;
    }
    if (sent == 0)
        return true;
    connection.unsent.erase(0, static_cast<size_t>(sent));
    connection.queued = GetQueuedBytes(connection.sock);
    connection.deadline = now + std::chrono::milliseconds(limits.writeMilliseconds);
    if (!connection.unsent.empty())
        return true;
    if (connection.endAfterAnswer) {
        ::shutdown(connection.sock, SHUT_WR);
        EndConnection(connection.sock, nullptr);
        return false;
    }
    if (HoldsWholeHead(connection.received)) {
        ResumeConnection(std::move(connection));
        return false;
    }
    // The answer is out: the connection waits for its next request as any other.
    connection.deadline = GetWaitDeadline(connection, now);
    connection.parked = now;
    return true;
}

void CPageHttpServer::RunWaitingRoom() {
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(roomMutex);
            for (Waiting& connection : arriving)
                waiting.push_back(std::move(connection));
            arriving.clear();
        }
        MakeRoom(waiting);
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(60);
        for (const Waiting& connection : waiting)
            next = std::min(next, connection.deadline);
        fds.assign({{stopFd, POLLIN, 0}, {roomWakeFd, POLLIN, 0}});
        for (const Waiting& connection : waiting)
            fds.push_back({connection.sock, static_cast<short>(connection.unsent.empty() ? POLLIN : POLLOUT), 0});
        const int wait =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
        int ready = ::poll(fds.data(), fds.size(), std::max(wait, 0));
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents != 0) {
            uint64_t count = 0;
            if (::read(roomWakeFd, &count, sizeof count) < 0) {
                // Already read: nothing to do.
            }
        }
        now = Clock::now();
        std::vector<Waiting> still;
        for (size_t i = 0; i < waiting.size(); ++i) {
            Waiting& connection = waiting[i];
            if (!connection.unsent.empty()) {
                if (fds[i + 2].revents != 0 && !SendToWaiting(connection, fds[i + 2].revents, now))
                    continue;
            } else if (fds[i + 2].revents != 0) {
                const bool wasEmpty = connection.received.empty();
                const bool open = ReadAvailable(connection.sock, connection.received, limits.headBytes);
                if (!open && !HoldsWholeHead(connection.received)) {
                    EndConnection(connection.sock, nullptr);
                    continue;
                }
                if (HoldsWholeHead(connection.received)) {
                    ResumeConnection(std::move(connection));
                    continue;
                }
                if (connection.received.size() > limits.headBytes) {
                    EndConnection(connection.sock, "431 Request Header Fields Too Large");
                    continue;
                }
                if (wasEmpty && !connection.received.empty())
                    connection.deadline = now + std::chrono::milliseconds(limits.headMilliseconds);
            }
            if (connection.deadline <= now) {
                // A client that takes nothing of its answer in time is cut off; one late with its head is told.
                const bool untaken = !connection.unsent.empty() || GetQueuedBytes(connection.sock) > 0;
                if (untaken)
                    DropUntaken(connection.sock);
                EndConnection(connection.sock, connection.received.empty() || untaken ? nullptr : "408 Request Timeout");
                continue;
            }
            still.push_back(std::move(connection));
        }
        waiting = std::move(still);
    }
    {
        std::lock_guard<std::mutex> lock(roomMutex);
        roomOpen = false;
        for (Waiting& connection : arriving)
            waiting.push_back(std::move(connection));
        arriving.clear();
    }
    for (Waiting& connection : waiting)
        EndConnection(connection.sock, nullptr);
}

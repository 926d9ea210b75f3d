#include "platform/BridgeConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

thread_local CConnectionStream* t_currentStream = nullptr;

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

// Drops the Cookie lines of the request head that `received` begins with, as they arrive: the server
// reads no cookie (any server on the machine can set those of our host), and a flood of them must
// neither pass the head's limit nor the library's limit of a line. An unfinished Cookie line keeps only
// its name, so what follows of it is dropped as it comes.
void DropCookieLines(std::string& received) {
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
        constexpr std::string_view kName = "cookie:";
        bool cookie = limit - line >= kName.size();
        for (size_t i = 0; cookie && i < kName.size(); ++i)
            cookie = std::tolower(static_cast<unsigned char>(received[line + i])) == kName[i];
        if (!cookie) {
            if (!whole)
                return;
            line = eol + 2;
            continue;
        }
        if (!whole) {
            received.erase(line + kName.size(), limit - line - kName.size());
            return;
        }
        received.erase(line, eol + 2 - line);
        limit -= eol + 2 - line;
    }
}

// Reads what the socket holds now, without waiting, onto `received` (at most up to `limit` bytes in
// all, the head's Cookie lines not counted). False when the client closed the connection or it failed.
bool ReadAvailable(int sock, std::string& received, size_t limit) {
    char chunk[4096];
    while (received.size() <= limit) {
        ssize_t count = ::recv(sock, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count > 0) {
            received.append(chunk, static_cast<size_t>(count));
            DropCookieLines(received);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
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

// How long between two words on standard error about connections closed to make room.
constexpr auto kCrowdTellInterval = std::chrono::minutes(1);

}  // namespace

// The library's workers: each connection it accepts is counted there, on the accepting thread, which
// waits while the server holds as many as it may (the connections stay in the system's queue).
class CConnectionWorkers : public httplib::ThreadPool {
  public:
    CConnectionWorkers(CPageHttpServer& server, size_t count) : httplib::ThreadPool(count), server(server) {}

    // The library hands over each accepted connection here.
    void enqueue(std::function<void()> serve) override {
        server.Admit();
        httplib::ThreadPool::enqueue(std::move(serve));
    }
    // A connection already counted comes back from the waiting room.
    void Resume(std::function<void()> serve) { httplib::ThreadPool::enqueue(std::move(serve)); }

  private:
    CPageHttpServer& server;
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

ssize_t CConnectionStream::Fill() {
    // The head came whole before the request was served: a reader wanting more of it reads a bad head.
    if (refused || inHead)
        return refused ? 0 : -1;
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
    return Poll(POLLOUT, limits.writeMilliseconds);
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
    size_t written = 0;
    while (written < size) {
        if (!Poll(POLLOUT, limits.writeMilliseconds))
            return -1;
        ssize_t count = ::send(sock, ptr + written, size - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return -1;
        written += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(written);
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
    {
        std::lock_guard<std::mutex> lock(countMutex);
        --connections;
    }
    countFreed.notify_all();
}

size_t CPageHttpServer::CountConnections() {
    std::lock_guard<std::mutex> lock(countMutex);
    return connections;
}

void CPageHttpServer::MakeRoom(std::vector<Waiting>& waiting) {
    const size_t spare = std::max<size_t>(1, limits.maxConnections / 8);
    unsigned long long closed = 0;
    while (!waiting.empty() && CountConnections() + spare > limits.maxConnections) {
        // The one that sent nothing of a next request and waits longest; else the longest waiting.
        auto victim = std::min_element(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
            return a.received.empty() != b.received.empty() ? a.received.empty() : a.parked < b.parked;
        });
        EndConnection(victim->sock, victim->received.empty() ? nullptr : "503 Service Unavailable");
        waiting.erase(victim);
        ++closed;
    }
    if (closed == 0)
        return;
    const Clock::time_point now = Clock::now();
    closedForRoom += closed;
    lastClosedForRoom = now.time_since_epoch().count();
    if (lastTold != 0 && now - lastToldAt < kCrowdTellInterval)
        return;
    std::fprintf(stderr,
                 "tabron: the page server holds at most %zu connections and closed %llu that waited without a "
                 "request to make room; another program on this machine may be opening them\n",
                 limits.maxConnections, closedForRoom.load() - lastTold);
    lastTold = closedForRoom;
    lastToldAt = now;
}

CConnectionStream* CPageHttpServer::GetCurrentStream() {
    return t_currentStream;
}

bool CPageHttpServer::process_and_close_socket(socket_t sock) {
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
                Clock::now() + std::chrono::milliseconds(limits.lingerMilliseconds);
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
            if (!open) {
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
        CConnectionStream stream(sock, stopFd, limits, std::move(connection.received));
        t_currentStream = &stream;
        bool closed = false;
        // The answer's head and body leave in one segment: the client wakes once for them.
        setsockopt(sock, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        const bool served = process_request(stream, connection.requestsLeft == 1, closed, nullptr);
        setsockopt(sock, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
        t_currentStream = nullptr;
        --connection.requestsLeft;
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
        connection.deadline =
            Clock::now() + std::chrono::milliseconds(connection.received.empty() ? limits.idleMilliseconds
                                                                                 : limits.headMilliseconds);
    }
    EndConnection(sock, nullptr);
}

void CPageHttpServer::Park(Waiting connection) {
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
            fds.push_back({connection.sock, POLLIN, 0});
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
            if (fds[i + 2].revents != 0) {
                const bool wasEmpty = connection.received.empty();
                if (!ReadAvailable(connection.sock, connection.received, limits.headBytes)) {
                    EndConnection(connection.sock, nullptr);
                    continue;
                }
                if (HoldsWholeHead(connection.received)) {
                    workers->Resume([this, taken = std::move(connection)]() mutable {
                        ServeConnection(std::move(taken));
                    });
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
                EndConnection(connection.sock, connection.received.empty() ? nullptr : "408 Request Timeout");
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

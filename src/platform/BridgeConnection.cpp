#include "platform/BridgeConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

thread_local CConnectionStream* t_currentStream = nullptr;

int GetMillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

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

}  // namespace

CConnectionStream::CConnectionStream(int socket, int stop, const ConnectionLimits& connectionLimits)
    : sock(socket), stopFd(stop), limits(connectionLimits) {}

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

bool CConnectionStream::WaitForRequest() {
    if (refused)
        return false;
    if (begin == end && !Poll(POLLIN, limits.idleMilliseconds))
        return false;
    inHead = true;
    headRead = 0;
    headDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.headMilliseconds);
    return true;
}

void CConnectionStream::AdmitBody() {
    inHead = false;
}

void CConnectionStream::Refuse() {
    refused = true;
}

ssize_t CConnectionStream::Fill() {
    if (refused)
        return 0;
    int wait = limits.readMilliseconds;
    if (inHead) {
        if (headRead >= limits.headBytes)
            return -1;
        wait = GetMillisecondsUntil(headDeadline);
    }
    // Usually the bytes are there already (the wait for the request saw them): no need to poll first.
    ssize_t count = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
    while (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (errno != EINTR && !Poll(POLLIN, wait))
            return -1;
        count = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
    }
    if (count <= 0)
        return count;
    begin = 0;
    end = static_cast<size_t>(count);
    if (inHead)
        headRead += end;
    return count;
}

bool CConnectionStream::is_readable() const {
    return begin < end || (!refused && Poll(POLLIN, limits.readMilliseconds));
}

bool CConnectionStream::is_writable() const {
    return Poll(POLLOUT, limits.writeMilliseconds);
}

ssize_t CConnectionStream::read(char* ptr, size_t size) {
    if (begin == end) {
        ssize_t filled = Fill();
        if (filled <= 0)
            return filled;
    }
    size_t count = std::min(size, end - begin);
    std::memcpy(ptr, buffer + begin, count);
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

CPageHttpServer::CPageHttpServer(int stop, const ConnectionLimits& connectionLimits)
    : stopFd(stop), limits(connectionLimits) {
    // The answer's Keep-Alive header tells what the loop below does.
    set_keep_alive_max_count(static_cast<size_t>(limits.requestsPerConnection));
    set_keep_alive_timeout(limits.idleMilliseconds / 1000);
}

void CPageHttpServer::RaiseListenQueue() {
    ::listen(svr_sock_, SOMAXCONN);
}

CConnectionStream* CPageHttpServer::GetCurrentStream() {
    return t_currentStream;
}

bool CPageHttpServer::process_and_close_socket(socket_t sock) {
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    CConnectionStream stream(sock, stopFd, limits);
    t_currentStream = &stream;
    bool served = true;
    for (int count = limits.requestsPerConnection; count > 0 && stream.WaitForRequest(); --count) {
        bool closed = false;
        // The answer's head and body leave in one segment: the client wakes once for them.
        setsockopt(sock, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        served = process_request(stream, count == 1, closed, nullptr);
        int off = 0;
        setsockopt(sock, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
        if (!served || closed || stream.IsRefused())
            break;
    }
    t_currentStream = nullptr;
    // The answer is out; a refused client may still be sending the body nobody reads. Closing with
    // unread bytes would reset the connection and could take the answer with it: take a little more first.
    ::shutdown(sock, SHUT_WR);
    if (stream.IsRefused()) {
        char drain[4096];
        pollfd fd{sock, POLLIN, 0};
        for (int rounds = 0; rounds < 64 && ::poll(&fd, 1, 20) > 0; ++rounds)
            if (::recv(sock, drain, sizeof drain, MSG_DONTWAIT) <= 0)
                break;
    }
    ::close(sock);
    return served;
}

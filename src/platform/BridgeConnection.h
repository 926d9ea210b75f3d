#pragma once
// The page server's connections: the HTTP library's server with our own connection loop. Each
// connection sends without delay (TCP_NODELAY: a reply leaves in two sends, and with Nagle's algorithm
// the second waited for the client's delayed acknowledgement), stays open for many requests, and reads
// through a stream that bounds what a client may make the server wait for or hold in memory: a request
// head must arrive within a few seconds and a few dozen kilobytes, and nothing after the head is read
// until the request has been admitted. Stop ends every connection at once, idle ones included.

#include <httplib.h>

#include <chrono>
#include <string>

// The limits of one connection.
struct ConnectionLimits {
    int idleMilliseconds = 5000;   // how long an open connection waits for its next request
    int headMilliseconds = 5000;   // from a request's first byte to the end of its head
    size_t headBytes = 64 * 1024;  // the most a request head may take
    int readMilliseconds = 5000;   // the longest silence while a body is read
    int writeMilliseconds = 5000;  // the longest wait for the client to take an answer
    int requestsPerConnection = 10000;
};

class CConnectionStream : public httplib::Stream {
  public:
    // Reads and writes the socket (not owned); gives up at once when stopFd becomes readable.
    CConnectionStream(int socket, int stopFd, const ConnectionLimits& limits);

    // Waits until the next request begins (a byte is buffered or arrives); false when the connection
    // was idle too long, was closed, or the server stops. Starts the request's head limits.
    bool WaitForRequest();
    // The request's head was admitted: its body may be read now.
    void AdmitBody();
    // The request was refused: nothing more is read, and the connection ends after the answer.
    void Refuse();
    bool IsRefused() const { return refused; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock; }

  private:
    // Waits for the socket (POLLIN or POLLOUT) at most the milliseconds; false on time-out, and for
    // POLLIN when the server stops.
    bool Poll(short events, int milliseconds) const;
    // Reads more into the buffer; the bytes read, 0 at the end of the stream, -1 on a failure or limit.
    ssize_t Fill();

    int sock;
    int stopFd;
    ConnectionLimits limits;
    char buffer[4096];
    size_t begin = 0;
    size_t end = 0;
    bool inHead = true;
    bool refused = false;
    size_t headRead = 0;
    std::chrono::steady_clock::time_point headDeadline;
};

// The HTTP library's server, serving each accepted connection through a CConnectionStream.
class CPageHttpServer : public httplib::Server {
  public:
    // stopFd must stay open while the server runs; when it becomes readable every connection ends.
    CPageHttpServer(int stopFd, const ConnectionLimits& limits);

    // The listen queue the library leaves at 5 lets bursts of connections wait: make it the system's.
    void RaiseListenQueue();

    // The stream of the request the calling thread serves (handlers run on that thread); nullptr
    // outside a request.
    static CConnectionStream* GetCurrentStream();

  protected:
    bool process_and_close_socket(socket_t sock) override;

  private:
    int stopFd;
    ConnectionLimits limits;
};

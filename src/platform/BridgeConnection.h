#pragma once
// The page server's connections: the HTTP library's server with our own connection loop. Each
// connection sends without delay (TCP_NODELAY: a reply leaves in two sends, and with Nagle's algorithm
// the second waited for the client's delayed acknowledgement) and stays open for many requests. No
// worker waits for a client: a connection whose next request head is not all there yet waits in the
// waiting room (one thread polling every such connection), and goes to a worker only once its head is
// whole. A head must arrive within a few seconds and a few dozen kilobytes, else the connection is
// closed; nothing after the head is read until the request has been admitted; a request the server
// refuses or cannot read ends its connection. Every request head of a connection, pipelined ones
// included, passes one filter that drops its Cookie, Accept-Encoding and Range lines, as they arrive
// and again before the request is served: the server reads no cookie, and a flood of them (any server
// on the machine can set those of our host) neither passes the head's limit nor the library's limit of
// a line; it compresses no answer, which on loopback costs a core's time and saves none; and every
// answer is whole (overlapping ranges of one page made answers of hundreds of megabytes). Stop ends
// every connection at once, idle ones included.
//
// No worker waits for a client to take an answer either: what the socket does not take at once is kept
// (up to a bound, which counts what the system holds in the connection's send buffer too) and sent from
// the waiting room, which serves the connection's next request once the answer is out; only a larger
// answer (a file or a reply the secret's holder asked for) waits for its client in the worker. A
// connection closed before its client took what was sent is reset, so that the system drops it. A
// worker serves a connection's pipelined requests one at a time while other connections wait for a
// worker, so that no client keeps one with a stream of requests; and strangers' requests take no more
// than a share of the workers at once (a new connection is read by any worker, and handed to the
// strangers' line unless its head holds the secret).
//
// The connections the server holds, those waiting for a worker and those in the waiting room
// included, stay within a quarter of the files the process may open: at that number the server
// accepts no more until one ends, and before it gets there it closes the connections that wait
// longest, those that sent nothing first; the answers kept for clients stay within a bound in all,
// beyond which those waiting longest are closed. A connection that has proven the run's secret (the
// pages' own, kept alive between their calls) is never closed to make room nor for being idle (its
// browser ends it), and its requests go to a worker before any stranger's. A server that closes connections so says it on standard error (once
// a minute at most) and counts them (GetClosedForRoom), for the pages. Once a crowd has gone, the
// memory it took is given back to the system.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The limits of one connection.
struct ConnectionLimits {
    int idleMilliseconds = 5000;   // how long a stranger's open connection waits for its next request
    int headMilliseconds = 5000;   // from a request's first byte to the end of its head
    size_t headBytes = 64 * 1024;  // the most a request head may take
    int readMilliseconds = 5000;   // the longest silence while a body is read
    int writeMilliseconds = 5000;  // the longest wait for the client to take any of an answer
    // The most of answers kept for a client that does not take them at once, and the most kept for all
    // of them, what the system holds in the connection's send buffer included: a public page fits, a
    // larger answer waits for its client in the worker.
    size_t unsentBytes = 1 << 20;
    size_t unsentTotalBytes = 64 << 20;
    // The send buffer the system keeps for each connection (it doubles it for its own use), fixed: left
    // to grow by itself, a loopback connection's takes megabytes of answers its client never reads, a
    // crowd of them puts the whole system's network under memory pressure, and the server serves each of
    // them request after request into it. Ample for loopback's speed.
    int sendBufferBytes = 128 * 1024;
    int requestsPerConnection = 10000;
    // The most connections held at once; 0: a quarter of the files the process may open (its soft
    // limit), at least 16 and at most 512.
    size_t maxConnections = 0;
    // How long a worker waits for a request's head before it leaves the connection to the waiting
    // room: a client that sends its next request at once (most do) is served without a hand-over.
    int lingerMilliseconds = 3;
    // The same for the pages' own connection once it has shown the secret: on a busy machine its client
    // may wait several milliseconds for a core before it sends the next request, and the hand-over to
    // the waiting room and back costs two more wake-ups, each waiting for a core again. A browser keeps
    // only a few connections, so their workers are never missed.
    int pageLingerMilliseconds = 100;
};

class CConnectionStream : public httplib::Stream {
  public:
    // Reads and writes the socket (not owned), the bytes already read of it first; gives up at once
    // when stopFd becomes readable. The request's head must lie whole in `received`.
    CConnectionStream(int socket, int stopFd, const ConnectionLimits& limits, std::string received);

    // The request's head was admitted: its body may be read now.
    void AdmitBody();
    // The request was refused: nothing more is read, and the connection ends after the answer.
    void Refuse();
    bool IsRefused() const { return refused; }
    // The request proved that it holds the run's secret: the connection is the pages' own.
    void Prove() { proven = true; }
    bool IsProven() const { return proven; }
    // What was read beyond the request just served (the start of the next one).
    std::string TakeUnread();
    // What was written of the answer that the client has not taken yet (sent before anything more).
    std::string TakeUnsent();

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
    // Sends the bytes, waiting for the client as long as it takes some within the write limit; false
    // when it takes none in time or the connection failed.
    bool SendWaiting(const char* ptr, size_t size);

    int sock;
    int stopFd;
    ConnectionLimits limits;
    std::string buffer;
    std::string unsent;  // written, not yet taken by the client
    size_t begin = 0;
    bool inHead = true;
    bool refused = false;
    bool proven = false;
};

class CConnectionWorkers;

// The HTTP library's server, serving each accepted connection through a CConnectionStream.
class CPageHttpServer : public httplib::Server {
  public:
    // stopFd must stay open while the server runs; when it becomes readable every connection ends.
    CPageHttpServer(int stopFd, const ConnectionLimits& limits, size_t workers);
    ~CPageHttpServer() override;

    // The listen queue the library leaves at 5 lets bursts of connections wait: make it the system's.
    // Opens the waiting room too; call once the socket is bound.
    void RaiseListenQueue();
    // After stopFd became readable: closes the connections in the waiting room and ends its thread.
    void CloseWaitingRoom();

    // The run's secret, by which the pages' requests are known before they are read. Before listening.
    void SetSecret(std::string runSecret) { secret = std::move(runSecret); }

    // The most connections held at once.
    size_t GetMaxConnections() const { return limits.maxConnections; }
    // How many connections were closed to make room since the start, when the last of them was closed
    // within the time; else 0.
    unsigned long long GetClosedForRoom(std::chrono::steady_clock::duration within) const;

    // The stream of the request the calling thread serves (handlers run on that thread); nullptr
    // outside a request.
    static CConnectionStream* GetCurrentStream();

  protected:
    bool process_and_close_socket(socket_t sock) override;

  private:
    friend class CConnectionWorkers;

    // A connection waiting for its client: to take the rest of an answer, or to send the rest of its
    // next request's head.
    struct Waiting {
        int sock;
        std::string received;
        std::chrono::steady_clock::time_point deadline;
        int requestsLeft;
        std::chrono::steady_clock::time_point parked;  // when it came to the waiting room
        std::string unsent = {};                       // the answer's rest, sent before anything is read
        size_t queued = 0;  // what the system held of its answers when last seen (it only shrinks meanwhile)
        bool endAfterAnswer = false;                   // the connection ends once that is out
        bool proven = false;                           // a request of it held the secret
    };

    // A connection was accepted: counted, once there is room for it (the accepting thread waits).
    void Admit();
    // Closes the connection (after a last answer that fits at once, when given) and uncounts it.
    void EndConnection(int sock, const char* statusLine);
    size_t CountConnections();
    // Serves the connection's requests while their heads are whole; then parks or closes it.
    void ServeConnection(Waiting connection);
    // Hands a connection whose next head is whole to a worker, the pages' own before the others.
    void ResumeConnection(Waiting connection);
    // When a connection that waits for its next request's head is ended: a stranger's once idle or
    // late with its head, the pages' own only once late with a head begun (or at the server's stop).
    std::chrono::steady_clock::time_point GetWaitDeadline(const Waiting& connection,
                                                         std::chrono::steady_clock::time_point now) const;
    void Park(Waiting connection);
    void RunWaitingRoom();
    // Closes waiting connections while the server holds nearly as many as it may, the ones that sent
    // nothing first, then those waiting longest, and while the answers kept for clients pass their
    // bound, those waiting longest to send one; tells of it.
    void MakeRoom(std::vector<Waiting>& waiting);
    // Sends what the client of a connection in the waiting room takes now of its answer; once the answer
    // is out, ends the connection or goes on with its next request. False when the connection left the
    // room (ended or handed to a worker).
    bool SendToWaiting(Waiting& connection, short events, std::chrono::steady_clock::time_point now);

    int stopFd;
    ConnectionLimits limits;
    std::string secret;
    CConnectionWorkers* workers = nullptr;  // made by the library's listening, alive while it listens
    std::mutex roomMutex;
    std::vector<Waiting> arriving;  // parked, not yet seen by the room's thread
    bool roomOpen = false;
    int roomWakeFd = -1;
    std::thread room;
    std::mutex countMutex;
    std::condition_variable countFreed;
    size_t connections = 0;  // accepted and not yet closed
    bool closing = false;    // the end: nobody waits for room any more
    std::atomic<unsigned long long> endedSinceTrim{0};  // connections ended since memory was given back
    std::atomic<unsigned long long> closedForRoom{0};
    std::atomic<std::chrono::steady_clock::rep> lastClosedForRoom{0};
    std::chrono::steady_clock::time_point lastToldAt;  // the room's thread only
    unsigned long long lastTold = 0;                   // the room's thread only
};

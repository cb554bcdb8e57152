#pragma once

// Real peers for the download tests: a small HTTP server on 127.0.0.1 and .torrent files made here.

#include "testsupport.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zubtest {

// How the server answers one path.
struct HttpRoute {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // extra headers, e.g. Location
    bool sendLength = true;               // false: no Content-Length, the body ends with the connection
    std::optional<size_t> breakAfter;     // announce the whole body, send this many bytes, then close
    bool stallAfterBreak = false;         // with breakAfter: keep the connection open, silent, instead
    bool ranges = false;                  // answer "Range: bytes=a-b" with 206 Partial Content
    std::optional<std::uint64_t> announcedLength; // Content-Length to announce instead of the body's size
    size_t trickleBytes = 0;              // after the body, this many more bytes at every trickle step, endlessly
    int trickleMilliseconds = 50;         // the time between two trickle steps
};

struct HttpRequest {
    std::string method;
    std::string target;                        // as sent, still percent-encoded
    std::map<std::string, std::string> headers; // names in lower case
};

// A TCP socket bound to an ephemeral port of 127.0.0.1, which goes into `port`: listening with that
// backlog, or only bound (connections to it are refused). Throws when it cannot be had.
int loopbackSocket(int& port, std::optional<int> backlog);

// Serves routes (looked up by the percent-decoded path) on an ephemeral port of 127.0.0.1, one
// request per connection. Unknown paths get 404 Not Found. Stops, and joins its threads, when
// destroyed.
class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void route(const std::string& path, HttpRoute route);
    // Every file below `folder` at urlPrefix + its relative path, with ranges.
    void serveFolder(const std::string& urlPrefix, const std::filesystem::path& folder);
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    std::vector<HttpRequest> requests() const;
    void stop();

private:
    void acceptLoop();
    void serve(int connection);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::map<std::string, HttpRoute> routes_;
    std::vector<HttpRequest> requests_;
    std::vector<std::thread> connections_;
};

// A port of 127.0.0.1 that refuses every connection, held for as long as the object lives: a socket
// bound to it that never listens, so no other server of the machine can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string url(const std::string& path) const;

private:
    int fd_ = -1;
    int port_ = 0;
};

std::string percentDecode(const std::string& text);

// SHA-1 digest (20 raw bytes).
std::string sha1(const std::string& data);

// Bencoding.
std::string benString(const std::string& text);
std::string benInt(long long value);
std::string benList(const std::vector<std::string>& encodedItems);
std::string benDict(const std::map<std::string, std::string>& encodedValues); // keys sorted by bytes

struct TorrentFile {
    std::string name;
    std::string content;
};

// A multi-file .torrent named `name` whose web seed ("url-list") is webSeed; the files lie in
// webSeed + name + "/" + file name.
std::string makeTorrent(const std::string& name, const std::vector<TorrentFile>& files, const std::string& webSeed,
                        size_t pieceLength = 16384);

// Bytes that do not compress, different for each seed.
std::string noise(size_t size, unsigned seed);

// A ZIP archive, made byte by byte, whose files are stored as they are (name, content).
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files);
// A ZIP archive of exactly `size` bytes (at least 100): one stored file "a" of noise.
std::string zipOfSize(size_t size, unsigned seed);

// Runs aria2c without touching the user's own aria2 settings: HOME and the XDG folders point into
// `folder`, whose aria2.conf keeps every run local and short (no DHT, short time-outs). The old
// environment is restored when the object goes.
class Aria2Sandbox {
public:
    explicit Aria2Sandbox(const std::filesystem::path& folder);
    ~Aria2Sandbox();
    Aria2Sandbox(const Aria2Sandbox&) = delete;
    Aria2Sandbox& operator=(const Aria2Sandbox&) = delete;

private:
    ScopedEnvironment environment_;
};

} // namespace zubtest

/*
 * Runs a small HTTP server on loopback whose answers can be cut short, stalled, trickled or given
 * a false length, and builds torrents, ZIP archives and an aria2c environment to go with it. The
 * server has one accepting thread, which starts a further thread per connection; both kinds watch
 * an atomic stop flag, while routes, recorded requests and the list of connection threads share
 * one mutex. Each connection thread reads a request head, copies the matching route under the lock
 * and answers without it. The torrent builder rests on the SHA-1 and bencoding helpers, the ZIP
 * builder on a CRC-32 table and little-endian writers.
 */
#include "downloadsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zubtest {

namespace {

// Changes ASCII letters only, whatever the locale, so header names compare without regard to case
// and other bytes stay as they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Text made only of blanks gives an empty string. Past that check the search from the end must
// find a character, so the length cannot come from npos.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Sends everything, or as much as the peer takes before it goes away.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test process. A send may also take only part of the data,
        // hence the loop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Works in one pass, so decoded text is not decoded again: "%2541" becomes "%41". A '%' without
// two hex digits after it is kept as it stands, and '+' is not turned into a space.
std::string percentDecode(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // The index test keeps both digits inside the text. In "a%20b" the '%' is at 1 and 1 + 2 <
        // 5, so "20" becomes one space and the index skips past both digits. The casts matter
        // because isxdigit is undefined for negative char values.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

int loopbackSocket(int& port, std::optional<int> backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const int yes = 1;
    // Set only for a listening socket. A socket that is merely bound goes without it, because
    // Linux lets two sockets share a port when both set this option and neither listens.
    if (backlog) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below then reads back which one it
    // chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || (backlog && ::listen(fd, *backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a port of 127.0.0.1");
    }
    // Reached only when every step succeeded, so `port` keeps its old value if this function
    // throws. The caller owns the returned descriptor.
    port = ntohs(address.sin_port);
    return fd;
}

LocalHttpServer::LocalHttpServer() {
    // The socket has to exist before the thread starts, since acceptLoop() reads listenFd_ without
    // a lock. Clients can connect from here on, and the kernel queues them until they are
    // accepted.
    listenFd_ = loopbackSocket(port_, 64);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The threads must be joined before the members go: destroying a joinable std::thread terminates
// the process, and the threads use the mutex and the routes.
LocalHttpServer::~LocalHttpServer() { stop(); }

// Without a backlog the socket is bound but does not listen, so the kernel itself refuses
// connections and no thread is needed.
RefusingPort::RefusingPort() { fd_ = loopbackSocket(port_, std::nullopt); }

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The order matters: raise the flag, join the acceptor so that no connection can be added, join
// the connections, and only then close the socket the acceptor was polling. The exchange lets just
// one call do this work, so the destructor may follow an explicit stop().
void LocalHttpServer::stop() {
    if (stopping_.exchange(true)) return;
    if (acceptor_.joinable()) acceptor_.join();
    // The threads are moved out under the lock but joined without it. serve() takes the same mutex
    // to look up its route, so joining with the lock held could deadlock.
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (std::thread& connection : connections) connection.join();
    ::close(listenFd_);
}

// Replaces an earlier route for the same path. It may be called while the server runs: an answer
// already under way uses its own copy, and later requests see the new route. `path` is the decoded
// form, without a query.
void LocalHttpServer::route(const std::string& path, HttpRoute route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

// Reads each file into memory now, so later changes on disk are not served until this is called
// again. Nothing is put between prefix and relative path: with "/files/" the file sub/a.txt is
// found at "/files/sub/a.txt", while "/files" would give "/filessub/a.txt".
void LocalHttpServer::serveFolder(const std::string& urlPrefix, const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        HttpRoute file;
        file.body = content.str();
        file.ranges = true;
        route(urlPrefix + fs::relative(entry.path(), folder).generic_string(), file);
    }
}

// Appends the path untouched, so it must begin with "/" and be percent-encoded already: a route
// registered as "/a b" is reached through url("/a%20b").
std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy made under the lock, so the caller can go through it while connections keep
// adding requests.
std::vector<HttpRequest> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpServer::acceptLoop() {
    while (!stopping_) {
        pollfd ready{listenFd_, POLLIN, 0};
        // Waits at most 50 ms at a time, so a stop is noticed soon even when nobody connects.
        if (::poll(&ready, 1, 50) <= 0) continue;
        const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard lock(mutex_);
        // The thread owns the descriptor and closes it whichever way serve() returns. Finished
        // threads stay in the list until stop() joins them.
        connections_.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
        });
    }
}

void LocalHttpServer::serve(int connection) {
    // The request head, read with a deadline so a silent client cannot hold the server.
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The head may arrive in several pieces, so reading goes on until the blank line shows up. A
    // client that closes early, a passed deadline or a stop ends the connection without an answer
    // and without a recorded request.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stopping_ || std::chrono::steady_clock::now() > deadline) return;
        pollfd ready{connection, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        std::array<char, 4096> buffer;
        const ssize_t n = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (n <= 0) return;
        head.append(buffer.data(), static_cast<size_t>(n));
    }
    // Cutting at the blank line drops any bytes after it, so a request body is ignored. Each line
    // but the last still ends in "\r", which trimmed() removes from header values and the stream
    // extraction leaves out of method and target.
    std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
    HttpRequest request;
    std::string line;
    std::getline(lines, line);
    std::istringstream requestLine(line);
    requestLine >> request.method >> request.target;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[lower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    }
    HttpRoute route;
    {
        // Recording and lookup share one lock. The request is recorded before any byte of the
        // answer goes out, so a client that has its answer will also find the request in
        // requests(), 404s included.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // The query is cut off before decoding, so an encoded "%3F" in a file name stays part of
        // the path. Without a '?' find() gives npos and substr() takes the whole target.
        const auto found = routes_.find(percentDecode(request.target.substr(0, request.target.find('?'))));
        if (found != routes_.end()) {
            // Copied so that slow sends, stalls and trickles run without the mutex.
            route = found->second;
        } else {
            route.status = 404;
            route.reason = "Not Found";
            route.body = "no such file";
        }
    }

    std::string body = route.body;
    int status = route.status;
    std::string reason = route.reason;
    std::string extra;
    const auto range = request.headers.find("range");
    // Only a route that allows ranges and has status 200 is sliced; otherwise the header is
    // ignored and the route's own answer goes out.
    if (route.ranges && status == 200 && range != request.headers.end() && range->second.starts_with("bytes=")) {
        const std::string spec = range->second.substr(6);
        const size_t dash = spec.find('-');
        const size_t first = std::stoul(spec.substr(0, dash));
        // An open range such as "bytes=100-" runs to the last byte. For a body of 1000 bytes,
        // "bytes=100-199" gives first 100 and last 199, so 100 bytes go out with "Content-Range:
        // bytes 100-199/1000".
        const size_t last = dash + 1 < spec.size() ? std::stoul(spec.substr(dash + 1)) : body.size() - 1;
        // A start at or past the end of the body leaves the full answer with status 200.
        if (first < body.size()) {
            // Range ends are inclusive, so an end beyond the body is pulled back to its last byte
            // and the slice length needs the + 1.
            const size_t end = std::min(last, body.size() - 1);
            extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" +
                    std::to_string(body.size()) + "\r\n";
            body = body.substr(first, end - first + 1);
            status = 206;
            reason = "Partial Content";
        }
    }
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : route.headers) response += name + ": " + value + "\r\n";
    response += extra;
    // By now body may be a slice, so the length is that of the slice unless the route announces
    // its own, which wins even for a 206.
    if (route.sendLength)
        response += "Content-Length: " + std::to_string(route.announcedLength.value_or(body.size())) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (!sendAll(connection, response.data(), response.size())) return;
    // A HEAD request gets the same headers as a GET, length included, but no body, break or
    // trickle.
    if (request.method == "HEAD") return;
    // The announced length is already out, so a smaller breakAfter leaves the client short: with
    // 1000 bytes and breakAfter 400 it is promised 1000 and receives 400. After a range request
    // the count applies to the slice.
    const size_t sent = route.breakAfter ? std::min(*route.breakAfter, body.size()) : body.size();
    if (!sendAll(connection, body.data(), sent)) return;
    if (route.trickleBytes > 0) {
        // More and more bytes, a few at a time, until the client gives up or the server stops.
        const std::string piece(route.trickleBytes, 'x');
        while (!stopping_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(route.trickleMilliseconds));
            if (!sendAll(connection, piece.data(), piece.size())) return;
        }
        // Trickling ends the answer here, so stallAfterBreak has no effect on a route that also
        // trickles.
        return;
    }
    if (route.breakAfter && route.stallAfterBreak) {
        // Silent until the client gives up (it closes) or the server stops.
        while (!stopping_) {
            pollfd ready{connection, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                char byte;
                // Bytes the client still sends are read and dropped; a result of zero or less
                // means it has closed or the connection failed.
                if (::recv(connection, &byte, 1, 0) <= 0) return;
            }
        }
    }
}

// ---- SHA-1 ------------------------------------------------------------------------------------

std::string sha1(const std::string& data) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string message = data;
    // Taken from the original data, because the padding must not count towards the length.
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    // Pads to a multiple of 64 bytes: one 0x80, zeros up to 56 modulo 64, then the bit count in
    // eight bytes, highest first. Three bytes of data get 52 zeros and fill one block; 56 bytes no
    // longer leave room for the count and grow to two blocks, 128 bytes.
    message += static_cast<char>(0x80);
    while (message.size() % 64 != 56) message += '\0';
    for (int i = 7; i >= 0; --i) message += static_cast<char>((bits >> (i * 8)) & 0xFF);
    // Valid for shifts of 1 to 31 only, since shifting a 32-bit value by 32 is undefined; the
    // calls here use 1, 5 and 30.
    const auto rotl = [](std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
    for (size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            // Reads each word highest byte first. The unsigned cast stops bytes from 0x80 up from
            // being sign-extended over the bits already gathered.
            for (int k = 0; k < 4; ++k) w[i] = (w[i] << 8) | static_cast<unsigned char>(message[block + 4 * i + k]);
        }
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t next = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = next;
        }
        // The block's result is added to the running state, modulo 2^32, so every block depends on
        // all those before it and they must be handled in order.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::string digest;
    for (const std::uint32_t word : h)
        for (int i = 3; i >= 0; --i) digest += static_cast<char>((word >> (i * 8)) & 0xFF);
    return digest;
}

// ---- Bencoding and torrents --------------------------------------------------------------------

std::string benString(const std::string& text) { return std::to_string(text.size()) + ":" + text; }
std::string benInt(long long value) { return "i" + std::to_string(value) + "e"; }

// The items must be encoded already, which is what allows nesting: a list can hold the results of
// benDict() or benList().
std::string benList(const std::vector<std::string>& encodedItems) {
    std::string list = "l";
    for (const std::string& item : encodedItems) list += item;
    return list + "e";
}

// Keys are passed raw and encoded here, while values must be encoded already. Bencoding demands
// sorted keys, and the map's iteration order supplies them. {"length": benInt(5)} becomes
// "d6:lengthi5ee".
std::string benDict(const std::map<std::string, std::string>& encodedValues) {
    std::string dict = "d";
    for (const auto& [key, value] : encodedValues) dict += benString(key) + value;
    return dict + "e";
}

// Files are hashed as one continuous stream in the order given, so a piece may span the end of one
// file and the start of the next. Each name becomes a single path component.
std::string makeTorrent(const std::string& name, const std::vector<TorrentFile>& files, const std::string& webSeed,
                        size_t pieceLength) {
    std::string all;
    std::vector<std::string> fileList;
    for (const TorrentFile& file : files) {
        all += file.content;
        fileList.push_back(benDict({{"length", benInt(static_cast<long long>(file.content.size()))},
                                    {"path", benList({benString(file.name)})}}));
    }
    std::string pieces;
    // The last piece may be shorter: 20000 bytes at 16384 per piece give pieces of 16384 and 3616
    // bytes, and so 40 bytes of digests. pieceLength must be above zero, or the offset would never
    // advance.
    for (size_t offset = 0; offset < all.size(); offset += pieceLength) pieces += sha1(all.substr(offset, pieceLength));
    const std::string info = benDict({{"files", benList(fileList)},
                                      {"name", benString(name)},
                                      {"piece length", benInt(static_cast<long long>(pieceLength))},
                                      {"pieces", benString(pieces)}});
    // The web seed lies outside the info dictionary, whose SHA-1 identifies a torrent, so the same
    // files served from another address keep the same info hash.
    return benDict({{"info", info}, {"url-list", benString(webSeed)}});
}

// The C++ standard fixes the output of mt19937 for a given seed, so equal arguments give equal
// bytes on every run and a test can rebuild the expected content.
std::string noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// ---- ZIP archives made by hand ---------------------------------------------------------------

namespace {

std::uint32_t crc32(const std::string& data) {
    // Built once, on the first call; initialization of a local static is thread-safe. Each entry
    // holds the effect of shifting one byte through the checksum, low bit first, which is why the
    // loop below moves crc to the right.
    static const auto table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[i] = c;
        }
        return values;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Writes the low byte first, as ZIP requires, whatever the byte order of the machine. Bits above
// the sixteenth are dropped.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

// Builds two strings side by side: local headers with contents, and the central directory that is
// appended after them. The plain ZIP fields set the limits: names and the file count must fit 16
// bits, sizes and offsets 32.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string archive, directory;
    for (const auto& [name, content] : files) {
        // Taken before the local header is written, because the directory entry must point to
        // where that header starts.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = crc32(content);
        const auto size = static_cast<std::uint32_t>(content.size());
        // Local header: signature, version 2.0, no flags, stored, time and date 1.1.1990.
        put32(archive, 0x04034B50);
        put16(archive, 20);
        put16(archive, 0);
        put16(archive, 0);
        put16(archive, 0);
        // The date packs the years since 1980, the month and the day: 10 << 9, 1 << 5 and 1 add up
        // to 0x1421.
        put16(archive, 0x1421);
        put32(archive, crc);
        // Compressed and uncompressed size are the same because the content is stored.
        put32(archive, size);
        put32(archive, size);
        put16(archive, static_cast<std::uint32_t>(name.size()));
        put16(archive, 0);
        archive += name + content;
        // The directory entry repeats the checksum, sizes and name of the local header; readers
        // compare the two, so a change to one must be made to the other.
        put32(directory, 0x02014B50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x1421);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += name;
    }
    // Must be read before the directory is appended, since the end record gives the offset at
    // which the directory begins.
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    // The count appears twice, for this disk and for the whole archive, which are equal in a
    // single-part archive.
    put16(archive, static_cast<std::uint32_t>(files.size()));
    put16(archive, static_cast<std::uint32_t>(files.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

std::string zipOfSize(size_t size, unsigned seed) {
    // 30 + 1 bytes of local header, 46 + 1 of directory entry, 22 of directory end.
    constexpr size_t overhead = 100;
    if (size < overhead) throw std::invalid_argument("a ZIP archive takes at least 100 bytes");
    // The one-letter name is part of the fixed 100 bytes, so a longer one would break the sum.
    // Size 1000 leaves 900 bytes of noise, and size 100 gives an empty file.
    std::string archive = storedZip({{"a", noise(size - overhead, seed)}});
    if (archive.size() != size) throw std::logic_error("zipOfSize made the wrong size");
    return archive;
}

// ---- aria2c sandbox ----------------------------------------------------------------------------

Aria2Sandbox::Aria2Sandbox(const fs::path& folder) {
    fs::create_directories(folder / "config" / "aria2");
    fs::create_directories(folder / "cache");
    // The stream closes when the constructor returns, so the settings are fully written before a
    // caller can start aria2c. The path fits XDG_CONFIG_HOME below, under which aria2c looks for
    // aria2/aria2.conf.
    std::ofstream conf(folder / "config" / "aria2" / "aria2.conf");
    conf << "enable-dht=false\n"
            "enable-dht6=false\n"
            "bt-enable-lpd=false\n"
            "enable-peer-exchange=false\n"
            "connect-timeout=5\n"
            "timeout=10\n"
            "max-tries=3\n"
            "retry-wait=1\n"
            "bt-stop-timeout=60\n"
            "summary-interval=0\n";
    const std::vector<std::pair<std::string, std::string>> values = {
        {"HOME", folder.string()},
        {"XDG_CONFIG_HOME", (folder / "config").string()},
        {"XDG_CACHE_HOME", (folder / "cache").string()}};
    for (const auto& [name, value] : values) environment_.set(name, value);
}

// Only the environment is handled here, through environment_; the folders and aria2.conf stay on
// disk for the owner of the folder to remove.
Aria2Sandbox::~Aria2Sandbox() = default;

} // namespace zubtest

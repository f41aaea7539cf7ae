#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vantor::test {

// An HTTP/1.1 server on 127.0.0.1 (a port the system picks) for download
// tests, serving in-memory files and optionally a directory. Each connection
// has its own thread; persistent connections and proxy-style (absolute-form)
// request targets are understood.
//
// Faults are chosen per request by query parameters, so a test and a
// standalone run (vantor_fault_server) use the same words. Counts are bytes,
// times milliseconds; unknown parameters are ignored, malformed values of
// known ones get "400 bad parameter <name>".
//
//   status=N         answer N with the body "status N" (no body for 204, 304
//                    and HEAD), whether or not the path exists
//   redirects=K      K hops of 302 to the same target with K-1, then the answer
//   redirect=P       302 to P: a path on this server or a whole URL of any
//                    scheme, given as it is (percent-encode a query inside P)
//   ranges=ignore    answer 200 with the whole body even when asked for a range;
//                    otherwise "Range: bytes=N-", "bytes=N-M" and "bytes=-S" get
//                    206 with Content-Range, and N >= size gets 416
//   delay_ms=T       wait T before answering at all
//   stall_ms=T       after the headers, send no body for T
//   stall_after=N    ... only after N body bytes (alone: stall until the
//                    client leaves or the server stops)
//   throttle_bps=R   send about R bytes per second in small chunks
//   drop_after=N     close the connection (FIN) after N body bytes although
//                    more were announced
//   reset_after=N    the same, but with a TCP reset
//   truncate=N       announce and send only the first N bytes: a shorter,
//                    well-formed body
//   corrupt_at=N     flip the bits of the byte at position N of the file (the
//                    same file position whether or not a range was asked for)
//   length=none      send no Content-Length: the body ends when the server
//                    closes the connection after it
//   endless=1        a body without length or end: the file over and over
//                    (ranges ignored) until the client leaves or the server
//                    stops
//
// Body counts (stall_after, drop_after, reset_after, truncate) count bytes of
// this response, so a resumed request that drops again still makes progress.
// HEAD answers the headers a GET would get. An unknown path is 404.
class FaultServer {
public:
    struct Request {
        std::string method;
        std::string target;                         // as on the request line
        std::string path;                           // percent-decoded, without the query
        std::map<std::string, std::string> query;   // percent-decoded
        std::map<std::string, std::string> headers; // names in lower case

        // The value of a header (lower-case name), empty when absent.
        std::string header(const std::string& name) const;
    };

    // Listening when the constructor returns.
    FaultServer();
    // Also serves the files below documentRoot (in-memory files win).
    explicit FaultServer(boost::filesystem::path documentRoot);
    // Stops: ends every connection, even a stalled one, and joins the threads.
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    uint16_t port() const;
    // "http://127.0.0.1:<port>" followed by pathAndQuery ("/file.bin?status=404").
    std::string url(const std::string& pathAndQuery) const;

    // Serves content at path (from "/"), replacing what was there.
    void addFile(const std::string& path, std::string content);

    // Every request received so far, in the order they arrived.
    std::vector<Request> requests() const;
    void clearRequests();

    // Closes the listening socket and every connection now, as a server that
    // goes away would; the destructor does the same. Safe to call twice.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Vantor::test

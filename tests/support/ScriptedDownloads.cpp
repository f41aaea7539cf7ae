/*
 * Plays the part of the network for download code under test. A test stores answers per address;
 * each downloader made by create() records its request, takes the next answer and turns it into
 * bytes, a file or a status. Script and request log are shared by all these downloaders and
 * guarded by one mutex. The downloaders refer back to the script object, so it must outlive them.
 */
#include "support/ScriptedDownloads.h"

#include "core/TextConversion.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <ostream>

namespace fs = boost::filesystem;

namespace Vantor::test {

namespace {

bool succeeds(const ScriptedAnswer& answer)
{
    return (answer.httpCode == 200 || answer.httpCode == 206) && answer.curlCode == 0 && !answer.interrupted;
}

// The bytes of the body a request receives, from its resume offset on.
std::string deliveredPart(const ScriptedAnswer& answer, uint64_t resumeFrom)
{
    if (answer.httpCode != 200 && answer.httpCode != 206)
        return {};
    // An offset at or past the end yields nothing; the check also keeps substr() from throwing.
    const std::string rest = resumeFrom < answer.body.size() ? answer.body.substr(resumeFrom) : std::string();
    // The broken transfer's length counts from the resume offset: with a 10-byte body, offset 4
    // and delivered 3, bytes 4 to 6 arrive.
    if (answer.curlCode != 0 || answer.interrupted)
        return rest.substr(0, std::min(answer.delivered, rest.size()));
    return rest;
}

DownloadResult resultOf(const std::wstring& url, const ScriptedAnswer& answer)
{
    DownloadResult result;
    result.url = url;
    result.httpCode = answer.httpCode;
    result.curlCode = answer.curlCode;
    result.interrupted = answer.interrupted;
    // A broken or interrupted transfer outranks the HTTP status, so even a 200 becomes a network
    // error.
    if (answer.curlCode != 0 || answer.interrupted)
        result.status = DL_NETWORK_ERROR;
    else
        result.status = succeeds(answer) ? DL_OK : DL_HTTP_ERROR;
    return result;
}

} // namespace

void PrintTo(const ScriptedRequest& request, std::ostream* out)
{
    // The names are indexed by ScriptedRequest::Kind and must stay in its order.
    static const char* const kinds[] = {"file", "text", "head"};
    *out << kinds[request.kind] << " " << wideToUtf8(request.url) << " from " << request.resumeFrom;
}

class ScriptedDownloads::ScriptedDownloader : public Downloader {
public:
    ScriptedDownloader(const ScriptedDownloads& script, NetDownloaderListener* listener)
        : script_(script), listener_(listener)
    {
    }

    DownloadResult download(const std::wstring& url, const std::wstring& outputFile, uint64_t resumeFrom,
                            uint64_t expectedSize) override
    {
        const fs::path output(outputFile);
        // As NetDownloader: a partial file shorter than the offset is fetched whole.
        if (resumeFrom != 0 && (!fs::exists(output) || fs::file_size(output) < resumeFrom))
            resumeFrom = 0;
        // The request is recorded with the offset after the correction above, so a test sees 0
        // when the partial file was too short.
        const ScriptedAnswer answer = script_.take({url, resumeFrom, ScriptedRequest::File});
        std::string bytes = deliveredPart(answer, resumeFrom);
        // Never lets the file grow past the expected size: with offset 4, 6 bytes to come and 8
        // expected, only 4 are kept. An offset already beyond the expected size keeps none.
        if (resumeFrom + bytes.size() > expectedSize)
            bytes.resize(expectedSize > resumeFrom ? expectedSize - resumeFrom : 0);
        // Drops what lies beyond the offset, so that appending continues exactly there: a 7-byte
        // file resumed at 4 is first cut to 4.
        if (resumeFrom != 0)
            fs::resize_file(output, resumeFrom);
        // Without an offset the file is created or emptied, even when the answer is an error and
        // brings no bytes.
        fs::ofstream file(output, resumeFrom != 0 ? std::ios::binary | std::ios::app : std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The total is what remains from the offset, not the whole body.
        report(bytes.size(), answer.body.size() > resumeFrom ? answer.body.size() - resumeFrom : 0);
        return resultOf(url, answer);
    }

    DownloadResult downloadToString(const std::wstring& url, std::string& out, uint64_t resumeFrom) override
    {
        const ScriptedAnswer answer = script_.take({url, resumeFrom, ScriptedRequest::Text});
        out = deliveredPart(answer, resumeFrom);
        return resultOf(url, answer);
    }

    DownloadResult downloadToWideString(const std::wstring& url, std::wstring& out, uint64_t resumeFrom) override
    {
        std::string bytes;
        const DownloadResult result = downloadToString(url, bytes, resumeFrom);
        out = utf8ToWide(bytes);
        return result;
    }

    uint16_t getHttpResponseCode(const std::wstring& url) override
    {
        const ScriptedAnswer answer = script_.take({url, 0, ScriptedRequest::Head});
        // A broken transfer has no status to report, hence 0.
        return answer.curlCode != 0 ? 0 : answer.httpCode;
    }

private:
    void report(uint64_t delivered, uint64_t total)
    {
        // At most one report per file download, and none when nothing arrived.
        if (listener_ != nullptr && delivered != 0)
            listener_->onDownloadProgress(delivered, delivered, total, std::chrono::milliseconds(1),
                                          std::chrono::milliseconds(1));
    }

    const ScriptedDownloads& script_;
    NetDownloaderListener* const listener_;
};

void ScriptedDownloads::answer(const std::wstring& url, ScriptedAnswer answer)
{
    // A list of one is never used up, because take() keeps the last answer.
    answerInTurn(url, {std::move(answer)});
}

void ScriptedDownloads::answerInTurn(const std::wstring& url, std::vector<ScriptedAnswer> answers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces whatever was still queued for this address.
    answers_[url] = std::deque<ScriptedAnswer>(answers.begin(), answers.end());
}

std::vector<ScriptedRequest> ScriptedDownloads::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::wstring> ScriptedDownloads::requestedUrls() const
{
    std::vector<std::wstring> urls;
    for (const ScriptedRequest& request : requests())
        urls.push_back(request.url);
    return urls;
}

void ScriptedDownloads::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

std::unique_ptr<Downloader> ScriptedDownloads::create(NetDownloaderListener* listener) const
{
    return std::make_unique<ScriptedDownloader>(*this, listener);
}

ScriptedAnswer ScriptedDownloads::take(const ScriptedRequest& request) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the lookup, so requests to unknown addresses show up in the log too.
    requests_.push_back(request);
    auto found = answers_.find(request.url);
    if (found == answers_.end() || found->second.empty())
        return ScriptedAnswer{{}, 404};
    ScriptedAnswer answer = found->second.front();
    // The last answer stays in the queue: A and B are given out as A, B, B and so on.
    if (found->second.size() > 1)
        found->second.pop_front();
    return answer;
}

} // namespace Vantor::test

/*
 * Registers itself as the observer of waveOut calls on construction, copies each reported call
 * into a list, and unregisters on destruction. Threads making calls append under the same lock
 * that the query methods take, and those return copies, so a test can examine a result while
 * recording goes on.
 */
#include "testing/WaveOutCallLog.h"

#include <utility>

namespace platform {

WaveOutCallLog::WaveOutCallLog() : endpoint_(nullptr) {
    // A null endpoint asks for the calls of every endpoint.
    waveout::observeCalls(endpoint_, this);
}

WaveOutCallLog::WaveOutCallLog(const OutputEndpoint& endpoint) : endpoint_(&endpoint) {
    waveout::observeCalls(endpoint_, this);
}

WaveOutCallLog::~WaveOutCallLog() {
    waveout::observeCalls(endpoint_, nullptr);
}

void WaveOutCallLog::onCall(const waveout::Call& call) {
    // Filled before locking, so callers of waveOut contend only for the append.
    Call record;
    record.name = call.name;
    record.header = call.header;
    record.result = call.result;
    record.value = call.value;
    record.format = call.format;
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(record));
}

std::vector<WaveOutCallLog::Call> WaveOutCallLog::calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

std::vector<std::string> WaveOutCallLog::callNames() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> names;
    for (const Call& call : calls_) {
        names.push_back(call.name);
    }
    return names;
}

std::vector<PcmFormat> WaveOutCallLog::openFormats() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<PcmFormat> formats;
    for (const Call& call : calls_) {
        // Failed opens count too, so entry i here matches entry i of openResults() if no open or
        // clear() comes between the two queries.
        if (call.name == "waveOutOpen") {
            formats.push_back(call.format);
        }
    }
    return formats;
}

std::vector<std::uint32_t> WaveOutCallLog::openResults() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::uint32_t> results;
    for (const Call& call : calls_) {
        if (call.name == "waveOutOpen") {
            results.push_back(call.result);
        }
    }
    return results;
}

void WaveOutCallLog::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

}  // namespace platform

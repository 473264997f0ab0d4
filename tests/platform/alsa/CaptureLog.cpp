/*
 * Delivering threads append under one mutex, and tests sleep on a condition variable that each
 * append signals. The total, the piece sizes and the time of the last delivery cover everything
 * that arrived, while the bytes themselves stop being kept once the reserved room is full. So
 * waits for bytes or for quiet work on long runs, but the search for sound sees only the kept
 * part.
 */
#include "CaptureLog.h"

#include <algorithm>
#include <cmath>

#include "PcmSignal.h"

namespace devicetest {

CaptureLog::CaptureLog(const platform::PcmFormat& format) : format_(format) {
    data_.reserve(static_cast<std::size_t>(format.bytesPerSec()) * 60);
}

void CaptureLog::append(const void* data, std::uint32_t bytes) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto* p = static_cast<const std::uint8_t*>(data);
        // The capacity reserved in the constructor is the limit, so the insert never reallocates;
        // once it is used up, keep is 0 and only the bookkeeping below goes on.
        std::size_t keep = std::min<std::size_t>(bytes, data_.capacity() - data_.size());
        data_.insert(data_.end(), p, p + keep);
        pieces_.push_back(bytes);
        if (std::find(threads_.begin(), threads_.end(), std::this_thread::get_id()) ==
            threads_.end()) {
            threads_.push_back(std::this_thread::get_id());
        }
        total_ += bytes;
        last_ = Clock::now();
    }
    arrived_.notify_all();
}

void CaptureLog::callback(void* log, const void* data, std::uint32_t bytes) {
    static_cast<CaptureLog*>(log)->append(data, bytes);
}

bool CaptureLog::waitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
    const auto start = Clock::now();
    const auto until = start + deadline;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // last_ is the clock's epoch until something arrives, and may be old later; counting from
        // the call at the earliest means that true takes at least quiet. With quiet at 1 s, a last
        // delivery 0.4 s into the wait gives true at about 1.4 s.
        const auto since = std::max(last_, start);  // the last delivery we have seen
        const auto now = Clock::now();
        if (now - since >= quiet) {
            return true;
        }
        if (now >= until) {
            return false;
        }
        arrived_.wait_until(guard, std::min(since + quiet, until));
    }
}

bool CaptureLog::waitForBytes(std::size_t bytes, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, deadline, [&] { return total_ >= bytes; });
}

long long CaptureLog::waitForSound(std::chrono::milliseconds deadline, double threshold,
                                   std::size_t from) {
    std::unique_lock<std::mutex> guard(lock_);
    const std::uint32_t frameBytes = format_.blockAlign();
    // Rounded down to a frame start: with 4-byte frames, 4410 becomes 4408.
    std::size_t checked = from - from % frameBytes;  // bytes already searched, whole frames
    long long found = -1;
    arrived_.wait_for(guard, deadline, [&] {
        std::size_t upTo = data_.size() - data_.size() % frameBytes;
        // from may lie past what is kept so far, and the unsigned upTo - checked would then wrap.
        if (upTo < checked) {
            return false;
        }
        std::vector<double> s = decodeMono(format_, data_.data() + checked, upTo - checked);
        std::size_t i = firstLoud(s, threshold);
        if (i < s.size()) {
            found = static_cast<long long>(checked + i * frameBytes);
            return true;
        }
        // Later wakeups decode only what came since.
        checked = upTo;
        return false;
    });
    return found;
}

std::size_t CaptureLog::totalBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

std::vector<std::uint8_t> CaptureLog::bytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return data_;
}

std::vector<std::uint32_t> CaptureLog::pieceSizes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pieces_;
}

bool CaptureLog::deliveredOn(std::thread::id thread) const {
    std::lock_guard<std::mutex> guard(lock_);
    return std::find(threads_.begin(), threads_.end(), thread) != threads_.end();
}

CaptureLog::Progress CaptureLog::progress() const {
    std::lock_guard<std::mutex> guard(lock_);
    return Progress{total_, last_};
}

double CaptureLog::rateBetween(const Progress& from, const Progress& to) {
    const double seconds = std::chrono::duration<double>(to.at - from.at).count();
    return seconds > 0 ? (to.bytes - from.bytes) / seconds : 0.0;
}

}  // namespace devicetest

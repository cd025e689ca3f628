#include "card/BackgroundDigest.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace kivra {

namespace {

// Blocks of 1 MiB, at most four (kBlockCount): enough for the digest to run behind the receiver
// without either waiting on the other at every block, and little next to the rest of the
// program.
constexpr size_t kBlockBytes = 1024 * 1024;
// Below this many bytes a stream is digested on the caller's thread: a thread and a copy would
// cost more than they save.
constexpr uint64_t kInlineBytes = kBlockBytes;

}  // namespace

BackgroundDigest::BackgroundDigest() : context_(EVP_MD_CTX_new()) {
    failed_ = !context_ || EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1;
}

BackgroundDigest::~BackgroundDigest() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    EVP_MD_CTX_free(context_);
}

void BackgroundDigest::Update(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    if (!thread_.joinable() && (inlineBytes_ + size <= kInlineBytes || !StartThread())) {
        inlineBytes_ += size;
        failed_ = failed_ || EVP_DigestUpdate(context_, bytes, size) != 1;
        return;
    }
    while (size > 0) {
        if (filling_ < 0) {
            filling_ = TakeFreeBlock();
        }
        Block& block = blocks_[static_cast<size_t>(filling_)];
        const size_t n = std::min(size, kBlockBytes - block.used);
        std::memcpy(block.data.get() + block.used, bytes, n);
        block.used += n;
        bytes += n;
        size -= n;
        if (block.used == kBlockBytes) {
            Queue(filling_);
            filling_ = -1;
        }
    }
}

bool BackgroundDigest::Finish(uint8_t digest[16]) {
    if (thread_.joinable()) {
        if (filling_ >= 0) {
            Queue(filling_);
            filling_ = -1;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finishing_ = true;
        }
        changed_.notify_all();
        thread_.join();  // the context is the caller's again
    }
    unsigned int length = 0;
    unsigned char result[EVP_MAX_MD_SIZE];
    if (failed_ || EVP_DigestFinal_ex(context_, result, &length) != 1 || length != 16) {
        return false;
    }
    std::copy(result, result + 16, digest);
    return true;
}

// The first block is allocated here; a machine that cannot give it, or a thread, digests on.
bool BackgroundDigest::StartThread() {
    blocks_[0].data.reset(new (std::nothrow) char[kBlockBytes]);
    if (!blocks_[0].data) {
        return false;
    }
    allocated_ = 1;
    free_.push_back(0);
    try {
        thread_ = std::thread(&BackgroundDigest::Run, this);
    } catch (const std::system_error&) {
        free_.clear();
        return false;
    }
    return true;
}

// A free block: one the digest thread has finished, a new one while fewer than kBlockCount
// exist, else the caller waits for one.
int BackgroundDigest::TakeFreeBlock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (free_.empty() && allocated_ < kBlockCount) {
        blocks_[allocated_].data.reset(new (std::nothrow) char[kBlockBytes]);
        if (blocks_[allocated_].data) {
            return static_cast<int>(allocated_++);
        }
    }
    changed_.wait(lock, [this] { return !free_.empty(); });
    const int block = free_.back();
    free_.pop_back();
    return block;
}

void BackgroundDigest::Queue(int block) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(block);
    }
    changed_.notify_all();
}

void BackgroundDigest::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || finishing_ || !queued_.empty(); });
        if (stopping_ || queued_.empty()) {
            return;  // stopped, or finishing with nothing left
        }
        const int index = queued_.front();
        queued_.pop_front();
        Block& block = blocks_[static_cast<size_t>(index)];
        lock.unlock();
        failed_ = failed_ || EVP_DigestUpdate(context_, block.data.get(), block.used) != 1;
        block.used = 0;
        lock.lock();
        free_.push_back(index);
        changed_.notify_all();
    }
}

}  // namespace kivra

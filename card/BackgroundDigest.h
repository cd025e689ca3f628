// The MD5 digest of a stream of bytes, computed on a second thread while the caller goes on
// (receiving the next block of a download, writing it to the card).
//
// The caller's bytes are copied into one of a few fixed blocks and queued; when every block is
// queued, Update waits for the digest thread to free one, so memory stays bounded whatever the
// length of the stream. The first bytes of a stream are digested on the caller's thread: a
// small file never starts a thread.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kivra {

class BackgroundDigest {
  public:
    BackgroundDigest();
    // Stops the digest thread; what is still queued is dropped.
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    void Update(const void* data, size_t size);
    // Waits until every byte is digested and gives the digest; false when it could not be
    // computed. Call once.
    bool Finish(uint8_t digest[16]);

  private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t used = 0;
    };

    bool StartThread();
    int TakeFreeBlock();
    void Queue(int block);
    void Run();

    EVP_MD_CTX* context_ = nullptr;
    bool failed_ = false;  // written by whichever thread owns the context
    uint64_t inlineBytes_ = 0;
    int filling_ = -1;  // the block the caller is filling

    std::mutex mutex_;
    std::condition_variable changed_;
    static constexpr size_t kBlockCount = 4;
    std::array<Block, kBlockCount> blocks_;
    size_t allocated_ = 0;  // blocks_[0, allocated_) have their memory
    std::vector<int> free_;
    std::deque<int> queued_;
    bool finishing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kivra

/*
 * Serves transcript readers from a map of keys to files. open checks that the key is known and
 * current and that the byte range is valid. It then opens the file and wraps a FileRangeReader in
 * a Counting reader, which adds each delivered piece's size to a counter shared by every reader.
 * check_current applies the same key tests without opening anything. add and set_current change
 * the maps that both calls look up, so they affect only later calls.
 */
#pragma once

// A transcript store over plain files for tests and benchmarks: each revision key names a file,
// and a revision can be marked as no longer current. Reads go through the same streaming reader a
// real store uses.

#include <boost/asio/thread_pool.hpp>
#include <boost/uuid/uuid.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "search/navigation/file_range_reader.h"
#include "search/navigation/transcript_store.h"

namespace norvane::search::testing {

class FileTranscriptStore final : public navigation::TranscriptStore {
 public:
  FileTranscriptStore(boost::uuids::uuid user, QuickwitClient client, boost::asio::thread_pool& pool)
      : user_(user), client_(std::move(client)), pool_(pool) {}

  void add(std::string key, std::filesystem::path file) { files_[std::move(key)] = std::move(file); }
  // Marking a key not current keeps its file mapping; marking it current again restores access.
  void set_current(const std::string& key, bool current) {
    if (current) not_current_.erase(key);
    else not_current_.insert(key);
  }
  // How many bytes all readers handed out, to show that a view read only its window.
  std::uint64_t bytes_read() const { return *bytes_read_; }

  const boost::uuids::uuid& user_id() const override { return user_; }
  const QuickwitClient& quickwit() const override { return client_; }

  boost::asio::awaitable<Result<std::unique_ptr<navigation::TranscriptReader>, navigation::NavigationError>> open(
      std::string key, std::uint64_t start, std::optional<std::uint64_t> end) const override {
    using Out = Result<std::unique_ptr<navigation::TranscriptReader>, navigation::NavigationError>;
    auto file = files_.find(key);
    // An unknown key and a key marked not current both yield revision_unavailable, so callers see
    // one error for both.
    if (file == files_.end() || not_current_.contains(key)) {
      co_return Out(Unexpected(navigation::NavigationError::revision_unavailable()));
    }
    // Only an end before the start is rejected; an end equal to the start passes through as an
    // empty range.
    if (end && *end < start) co_return Out(Unexpected(navigation::NavigationError(Error("invalid transcript range"))));
    auto fd = navigation::open_transcript_file(file->second.string());
    if (!fd) co_return Out(Unexpected(navigation::NavigationError(std::move(fd).error())));
    // The descriptor is moved into a shared_ptr because FileRangeReader takes it as one.
    auto shared = std::make_shared<async::UniqueFd>(std::move(fd).value());
    co_return std::unique_ptr<navigation::TranscriptReader>(
        std::make_unique<Counting>(std::make_unique<navigation::FileRangeReader>(shared, pool_, start, end), bytes_read_));
  }

  boost::asio::awaitable<Result<void, navigation::NavigationError>> check_current(std::string key) const override {
    if (!files_.contains(key) || not_current_.contains(key)) {
      co_return Result<void, navigation::NavigationError>(Unexpected(navigation::NavigationError::revision_unavailable()));
    }
    co_return Result<void, navigation::NavigationError>();
  }

 private:
  class Counting final : public navigation::TranscriptReader {
   public:
    Counting(std::unique_ptr<navigation::TranscriptReader> inner, std::shared_ptr<std::uint64_t> count)
        : inner_(std::move(inner)), count_(std::move(count)) {}
    boost::asio::awaitable<Result<std::string_view>> next() override {
      auto got = co_await inner_->next();
      // Only successful pieces are counted; an error adds nothing.
      if (got) *count_ += got->size();
      co_return got;
    }

   private:
    std::unique_ptr<navigation::TranscriptReader> inner_;
    std::shared_ptr<std::uint64_t> count_;
  };

  boost::uuids::uuid user_;
  QuickwitClient client_;
  boost::asio::thread_pool& pool_;
  std::map<std::string, std::filesystem::path> files_;
  std::set<std::string> not_current_;
  // Shared with every Counting reader, so the total outlives each reader and bytes_read sums them
  // all.
  std::shared_ptr<std::uint64_t> bytes_read_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace norvane::search::testing

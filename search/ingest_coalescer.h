#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "async/oneshot.h"
#include "common/result.h"
#include "search/quickwit_ingest.h"

namespace norvane::search {

// Ingest requests of chats indexed side by side, sent together. While one request is on its way,
// the bodies handed in meanwhile wait, and then go as one request of at most the ingest limit. The
// engine commits (and writes its index segments) once a request: for chats of a few hundred
// messages that commit costs more than writing the messages, so one commit for several chats is
// most of the gain. A request alone is sent at once, so a single chat waits for nothing.
//
// A combined request that the engine refuses (400: it wrote none of it) is sent again part by part,
// so that each body gets its own answer: one chat's refused line does not fail the chats sent with
// it. Any other failure is every part's: the engine may have kept some of the request, and the
// chats' next pass looks their messages up before sending them again.
class IngestCoalescer : public std::enable_shared_from_this<IngestCoalescer> {
 public:
  using Send = std::function<boost::asio::awaitable<IngestAnswer>(std::string index_id, std::string_view body,
                                                                   IngestCommit commit)>;

  static std::shared_ptr<IngestCoalescer> create(Send send, std::uint64_t limit = kIngestLimitBytes);

  // One of the chats sending together, for as long as it lives: while no request is on its way, a
  // body waits until every chat taking part has one waiting or has ended, so that the chats'
  // first request goes with all of them rather than one of them alone.
  class Participant {
   public:
    Participant(std::shared_ptr<IngestCoalescer> coalescer, boost::asio::any_io_executor executor);
    Participant(Participant&&) = delete;
    ~Participant();

   private:
    std::shared_ptr<IngestCoalescer> coalescer_;
    boost::asio::any_io_executor executor_;
  };

  // Sends `body` (whole lines, each ending in a line feed) with the bodies of the same index that
  // wait beside it, committed as `wait_for` when any of them asks it. Answers with this body's outcome.
  boost::asio::awaitable<Status> ingest(std::string index_id, std::string_view body, IngestCommit commit);

 private:
  IngestCoalescer(Send send, std::uint64_t limit) : send_(std::move(send)), limit_(limit) {}

  struct Part {
    std::string index_id;
    std::string body;  // a copy: a caller cut short must not leave the request reading freed memory
    IngestCommit commit;
    async::OneshotSender<Status> done;
  };

  // Whether a request may start now; marks it started. Under the lock.
  bool may_start();
  void start(boost::asio::any_io_executor executor);
  // The oldest waiting body and those after it of the same index, as far as the limit allows;
  // none, and no longer draining, when nothing waits.
  std::deque<Part> next_request();
  static boost::asio::awaitable<void> drain(std::shared_ptr<IngestCoalescer> self);
  boost::asio::awaitable<void> send_together(std::deque<Part>& parts);

  Send send_;
  std::uint64_t limit_;
  std::mutex mutex_;
  std::deque<Part> waiting_;
  bool draining_ = false;
  std::size_t participants_ = 0;
};

}  // namespace norvane::search

#include "search/ingest_coalescer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <utility>

namespace norvane::search {

std::shared_ptr<IngestCoalescer> IngestCoalescer::create(Send send, std::uint64_t limit) {
  return std::shared_ptr<IngestCoalescer>(new IngestCoalescer(std::move(send), limit));
}

boost::asio::awaitable<Status> IngestCoalescer::ingest(std::string index_id, std::string_view body,
                                                       IngestCommit commit) {
  // No structured binding: GCC 12 keeps them badly across a coroutine's suspension.
  auto channel = async::oneshot<Status>();
  bool start_now = false;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(Part{std::move(index_id), std::string(body), commit, std::move(channel.first)});
    start_now = may_start();
  }
  if (start_now) start(co_await boost::asio::this_coro::executor);
  auto answer = co_await channel.second.recv();
  if (!answer) co_return Unexpected(Error("the ingest request was dropped"));
  co_return std::move(*answer);
}

IngestCoalescer::Participant::Participant(std::shared_ptr<IngestCoalescer> coalescer,
                                          boost::asio::any_io_executor executor)
    : coalescer_(std::move(coalescer)), executor_(std::move(executor)) {
  std::lock_guard lock(coalescer_->mutex_);
  ++coalescer_->participants_;
}

IngestCoalescer::Participant::~Participant() {
  bool start_now = false;
  {
    std::lock_guard lock(coalescer_->mutex_);
    --coalescer_->participants_;
    start_now = coalescer_->may_start();
  }
  if (start_now) coalescer_->start(executor_);
}

bool IngestCoalescer::may_start() {
  if (draining_ || waiting_.empty() || waiting_.size() < participants_) return false;
  draining_ = true;
  return true;
}

// The drain holds its coalescer as a parameter: a lambda capturing it, handed to co_spawn, was
// released twice by g++ 12.
void IngestCoalescer::start(boost::asio::any_io_executor executor) {
  boost::asio::co_spawn(executor, drain(shared_from_this()), boost::asio::detached);
}

std::deque<IngestCoalescer::Part> IngestCoalescer::next_request() {
  std::lock_guard lock(mutex_);
  std::deque<Part> parts;
  if (waiting_.empty()) {
    draining_ = false;
    return parts;
  }
  std::uint64_t bytes = waiting_.front().body.size();
  parts.push_back(std::move(waiting_.front()));
  waiting_.pop_front();
  while (!waiting_.empty() && waiting_.front().index_id == parts.front().index_id &&
         bytes + waiting_.front().body.size() <= limit_) {
    bytes += waiting_.front().body.size();
    parts.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  return parts;
}

// Sends what waits, a request at a time, until nothing does: what comes while a request is on its
// way goes in the next one.
boost::asio::awaitable<void> IngestCoalescer::drain(std::shared_ptr<IngestCoalescer> self) {
  for (std::deque<Part> parts = self->next_request(); !parts.empty(); parts = self->next_request()) {
    // Whatever goes wrong, each part gets an answer and later bodies are still sent.
    std::string failure;
    try {
      co_await self->send_together(parts);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    for (Part& part : parts) {
      if (part.done) (void)part.done.send(Unexpected(Error("the ingest request failed", Error(failure))));
    }
  }
}

boost::asio::awaitable<void> IngestCoalescer::send_together(std::deque<Part>& parts) {
  std::string combined;
  std::string_view body = parts.front().body;
  IngestCommit commit = IngestCommit::auto_commit;
  for (const Part& part : parts) {
    if (part.commit == IngestCommit::wait_for) commit = IngestCommit::wait_for;
  }
  if (parts.size() > 1) {
    std::size_t size = 0;
    for (const Part& part : parts) size += part.body.size();
    combined.reserve(size);
    for (const Part& part : parts) combined += part.body;
    body = combined;
  }
  IngestAnswer answer = co_await send_(parts.front().index_id, body, commit);
  if (!answer.refused || parts.size() == 1) {
    for (Part& part : parts) (void)part.done.send(answer.outcome);
    co_return;
  }
  // Refused, so nothing of it was written: each body again on its own, for its own answer.
  combined = std::string();
  for (Part& part : parts) {
    IngestAnswer own = co_await send_(part.index_id, part.body, part.commit);
    (void)part.done.send(std::move(own.outcome));
  }
}

}  // namespace norvane::search

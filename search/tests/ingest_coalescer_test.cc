#include "search/ingest_coalescer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async/oneshot.h"
#include "async/tests/loop.h"

namespace norvane::search {
namespace {

// Records every request and holds it until the test answers it.
struct HeldEngine {
  struct Call {
    std::string index_id;
    std::string body;
    IngestCommit commit;
  };
  std::vector<Call> calls;
  std::vector<async::OneshotSender<IngestAnswer>> answers;

  IngestCoalescer::Send send() {
    return [this](std::string index_id, std::string_view body,
                  IngestCommit commit) -> boost::asio::awaitable<IngestAnswer> {
      calls.push_back(Call{std::move(index_id), std::string(body), commit});
      auto channel = async::oneshot<IngestAnswer>();
      answers.push_back(std::move(channel.first));
      auto got = co_await channel.second.recv();
      co_return got ? std::move(*got) : IngestAnswer{Unexpected(Error("dropped"))};
    };
  }
  void answer(std::size_t call, Status outcome, bool refused = false) {
    (void)answers.at(call).send(IngestAnswer{std::move(outcome), refused});
  }
};

struct Sent {
  std::optional<Status> outcome;
};

boost::asio::awaitable<void> ingest(std::shared_ptr<IngestCoalescer> coalescer, std::string index_id,
                                    std::string body, IngestCommit commit, Sent* sent) {
  sent->outcome = co_await coalescer->ingest(std::move(index_id), body, commit);
}

TEST(IngestCoalescerTest, BodiesMadeWhileOneIsOnItsWayGoTogether) {
  async::testing::Loop loop;
  HeldEngine engine;
  auto coalescer = IngestCoalescer::create(engine.send());
  Sent a, b, c, d;
  loop.spawn(ingest(coalescer, "i", "a\n", IngestCommit::wait_for, &a));
  loop.settle();
  loop.spawn(ingest(coalescer, "i", "b1\nb2\n", IngestCommit::auto_commit, &b));
  loop.spawn(ingest(coalescer, "i", "c\n", IngestCommit::wait_for, &c));
  loop.spawn(ingest(coalescer, "other", "d\n", IngestCommit::auto_commit, &d));
  loop.settle();
  // The first went alone at once; the others wait for it.
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].body, "a\n");
  EXPECT_FALSE(b.outcome);
  engine.answer(0, Status{});
  loop.settle();
  EXPECT_TRUE(a.outcome && *a.outcome);
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.calls[1].index_id, "i");
  EXPECT_EQ(engine.calls[1].body, "b1\nb2\nc\n");
  EXPECT_EQ(engine.calls[1].commit, IngestCommit::wait_for);  // one of them waits for the commit
  engine.answer(1, Status{});
  loop.settle();
  EXPECT_TRUE(b.outcome && *b.outcome);
  EXPECT_TRUE(c.outcome && *c.outcome);
  // Another index's body is never sent with them.
  ASSERT_EQ(engine.calls.size(), 3u);
  EXPECT_EQ(engine.calls[2].index_id, "other");
  EXPECT_EQ(engine.calls[2].commit, IngestCommit::auto_commit);
  engine.answer(2, Status{});
  loop.settle();
  EXPECT_TRUE(d.outcome && *d.outcome);
}

TEST(IngestCoalescerTest, TheFirstRequestWaitsForEveryChatTakingPart) {
  async::testing::Loop loop;
  HeldEngine engine;
  auto coalescer = IngestCoalescer::create(engine.send());
  auto first = std::make_unique<IngestCoalescer::Participant>(coalescer, loop.executor());
  auto second = std::make_unique<IngestCoalescer::Participant>(coalescer, loop.executor());
  auto third = std::make_unique<IngestCoalescer::Participant>(coalescer, loop.executor());
  Sent a, b;
  loop.spawn(ingest(coalescer, "i", "a\n", IngestCommit::wait_for, &a));
  loop.settle();
  EXPECT_TRUE(engine.calls.empty());
  loop.spawn(ingest(coalescer, "i", "b\n", IngestCommit::wait_for, &b));
  loop.settle();
  EXPECT_TRUE(engine.calls.empty());
  // The third chat ends without a request (every message was in the index already).
  third.reset();
  loop.settle();
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].body, "a\nb\n");
  engine.answer(0, Status{});
  loop.settle();
  EXPECT_TRUE(a.outcome && *a.outcome);
  EXPECT_TRUE(b.outcome && *b.outcome);
  // The second chat has a further request; the first is still busy with its lookups.
  Sent c;
  loop.spawn(ingest(coalescer, "i", "c\n", IngestCommit::wait_for, &c));
  loop.settle();
  EXPECT_EQ(engine.calls.size(), 1u);
  first.reset();
  loop.settle();
  ASSERT_EQ(engine.calls.size(), 2u);
  engine.answer(1, Status{});
  loop.settle();
  EXPECT_TRUE(c.outcome && *c.outcome);
  second.reset();
}

// Sends a first body alone and answers it, with `later` handed in while it was on its way: they
// are then the combined request the engine holds (its second call).
void combine_after_a_first(async::testing::Loop& loop, HeldEngine& engine,
                           const std::shared_ptr<IngestCoalescer>& coalescer,
                           std::initializer_list<std::pair<const char*, Sent*>> later) {
  Sent first;
  loop.spawn(ingest(coalescer, "i", "first\n", IngestCommit::wait_for, &first));
  loop.settle();
  for (const auto& [body, sent] : later) loop.spawn(ingest(coalescer, "i", body, IngestCommit::wait_for, sent));
  loop.settle();
  engine.answer(0, Status{});
  loop.settle();
  ASSERT_TRUE(first.outcome && *first.outcome);
  ASSERT_EQ(engine.calls.size(), 2u);
}

TEST(IngestCoalescerTest, ARefusedCombinedRequestIsSentAgainPartByPart) {
  async::testing::Loop loop;
  HeldEngine engine;
  auto coalescer = IngestCoalescer::create(engine.send());
  Sent good, bad;
  ASSERT_NO_FATAL_FAILURE(combine_after_a_first(loop, engine, coalescer, {{"good\n", &good}, {"bad\n", &bad}}));
  engine.answer(1, Unexpected(Error("Quickwit ingest failed with 400: line 2: invalid JSON")), true);
  loop.settle();
  ASSERT_EQ(engine.calls.size(), 3u);
  EXPECT_EQ(engine.calls[2].body, "good\n");
  engine.answer(2, Status{});
  loop.settle();
  ASSERT_EQ(engine.calls.size(), 4u);
  EXPECT_EQ(engine.calls[3].body, "bad\n");
  engine.answer(3, Unexpected(Error("Quickwit ingest failed with 400: line 1: invalid JSON")), true);
  loop.settle();
  EXPECT_TRUE(good.outcome && *good.outcome);
  ASSERT_TRUE(bad.outcome && !*bad.outcome);
  EXPECT_EQ(bad.outcome->error().message(), "Quickwit ingest failed with 400: line 1: invalid JSON");
}

// The engine may have kept a part of a request that failed otherwise: nothing is sent again, so
// that no message is written twice; the chats' next pass looks their messages up first.
TEST(IngestCoalescerTest, ACombinedRequestThatFailsOtherwiseFailsEveryPart) {
  async::testing::Loop loop;
  HeldEngine engine;
  auto coalescer = IngestCoalescer::create(engine.send());
  Sent one, two;
  ASSERT_NO_FATAL_FAILURE(combine_after_a_first(loop, engine, coalescer, {{"one\n", &one}, {"two\n", &two}}));
  engine.answer(1, Unexpected(Error("Quickwit ingest failed with 500: could not commit")));
  loop.settle();
  EXPECT_EQ(engine.calls.size(), 2u);
  for (const Sent* sent : {&one, &two}) {
    ASSERT_TRUE(sent->outcome && !*sent->outcome);
    EXPECT_EQ(sent->outcome->error().message(), "Quickwit ingest failed with 500: could not commit");
  }
}

TEST(IngestCoalescerTest, ARequestHoldsNoMoreThanTheLimit) {
  async::testing::Loop loop;
  HeldEngine engine;
  auto coalescer = IngestCoalescer::create(engine.send(), 8);
  std::vector<Sent> sent(4);
  loop.spawn(ingest(coalescer, "i", "0\n", IngestCommit::auto_commit, &sent[0]));
  loop.settle();
  // 4 + 4 bytes fit; the third body goes in the next request. A body over the limit goes alone.
  loop.spawn(ingest(coalescer, "i", "aaa\n", IngestCommit::auto_commit, &sent[1]));
  loop.spawn(ingest(coalescer, "i", "bbb\n", IngestCommit::auto_commit, &sent[2]));
  loop.spawn(ingest(coalescer, "i", "cccccccccc\n", IngestCommit::auto_commit, &sent[3]));
  loop.settle();
  for (std::size_t call = 0; call < 3; ++call) {
    engine.answer(call, Status{});
    loop.settle();
  }
  ASSERT_EQ(engine.calls.size(), 3u);
  EXPECT_EQ(engine.calls[1].body, "aaa\nbbb\n");
  EXPECT_EQ(engine.calls[2].body, "cccccccccc\n");
  for (const Sent& s : sent) EXPECT_TRUE(s.outcome && *s.outcome);
}

}  // namespace
}  // namespace norvane::search

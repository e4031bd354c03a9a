/*
 * Checks a queue with many senders and one receiver: the order of delivery, the three answers of
 * try_recv, and how the life of either end closes the channel. An end is dropped early by moving
 * it into a local in a block of its own, since a structured binding otherwise lives to the end of
 * the test. The single-threaded tests depend on try_recv answering Empty at once instead of
 * waiting.
 */
#include "channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qf {
namespace {

template <class T>
RecvStatus status_of(Receiver<T>& rx) {
  return rx.try_recv().first;
}

TEST(ChannelTest, DeliversInOrderThenReportsEmptyAndClosed) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_EQ(status_of(rx), RecvStatus::Empty);
  ASSERT_TRUE(tx.send("a"));
  ASSERT_TRUE(tx.send("b"));
  { auto gone = std::move(tx); }
  // Values sent before the last sender went are still delivered before Closed.
  auto first = rx.try_recv();
  ASSERT_EQ(first.first, RecvStatus::Value);
  EXPECT_EQ(*first.second, "a");
  auto second = rx.try_recv();
  ASSERT_EQ(second.first, RecvStatus::Value);
  EXPECT_EQ(*second.second, "b");
  const auto end = rx.try_recv();
  EXPECT_EQ(end.first, RecvStatus::Closed);
  EXPECT_FALSE(end.second.has_value());
}

TEST(ChannelTest, SendFailsOnceTheReceiverIsGoneAndQueuedValuesAreFreed) {
  auto [tx, rx] = make_channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(7);
  ASSERT_TRUE(tx.send(value));
  // One count is the test's, the other the queued copy's. Dropping the receiver must free the
  // queue, and the refused send below must keep no copy, so the count returns to 1 and stays
  // there.
  EXPECT_EQ(value.use_count(), 2);
  { auto gone = std::move(rx); }
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_FALSE(tx.send(value));
  EXPECT_EQ(value.use_count(), 1);
}

TEST(ChannelTest, EveryCopyOfTheSenderKeepsTheChannelOpen) {
  auto [tx, rx] = make_channel<int>();
  // The optional lets reset() end this sender's life at a chosen point.
  std::optional<Sender<int>> copy(tx);
  { auto gone = std::move(tx); }
  EXPECT_EQ(status_of(rx), RecvStatus::Empty);
  ASSERT_TRUE(copy->send(1));
  copy.reset();
  EXPECT_EQ(status_of(rx), RecvStatus::Value);
  EXPECT_EQ(status_of(rx), RecvStatus::Closed);
}

TEST(ChannelTest, AssigningASenderLetsGoOfItsOldChannel) {
  auto [tx1, rx1] = make_channel<int>();
  auto [tx2, rx2] = make_channel<int>();
  Sender<int> sender = tx1;
  { auto gone = std::move(tx1); }
  // With tx1 gone, `sender` is the last one on the first channel, so assigning over it closes that
  // channel.
  sender = tx2;
  EXPECT_EQ(status_of(rx1), RecvStatus::Closed);
  ASSERT_TRUE(sender.send(5));
  EXPECT_EQ(rx2.try_recv().second, 5);
}

TEST(ChannelTest, AMovedReceiverKeepsTheChannelAndAnAssignedOneDropsItsOld) {
  auto [tx1, rx1] = make_channel<int>();
  auto [tx2, rx2] = make_channel<int>();
  ASSERT_TRUE(tx1.send(1));
  Receiver<int> moved(std::move(rx1));
  EXPECT_EQ(moved.try_recv().second, 1);
  moved = std::move(rx2);
  EXPECT_FALSE(tx1.send(2));
  ASSERT_TRUE(tx2.send(3));
  EXPECT_EQ(moved.try_recv().second, 3);
}

TEST(ChannelTest, CarriesMoveOnlyValues) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>();
  ASSERT_TRUE(tx.send(std::make_unique<int>(42)));
  auto got = rx.try_recv();
  ASSERT_EQ(got.first, RecvStatus::Value);
  EXPECT_EQ(**got.second, 42);
}

TEST(ChannelTest, ManySendersKeepTheirOwnOrder) {
  constexpr int kSenders = 8;
  constexpr int kValues = 20000;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    // Each thread holds its own copy of the sender and drops it when it finishes.
    threads.emplace_back([s, sender = tx] {
      for (int i = 0; i < kValues; ++i) ASSERT_TRUE(sender.send({s, i}));
    });
  }
  { auto gone = std::move(tx); }
  // The next number due from each sender. Values of different senders may interleave freely.
  std::vector<int> next(kSenders, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto [status, value] = rx.try_recv();
    // Closed comes only once the queue is empty and the senders are all gone, so the loop needs no
    // count.
    if (status == RecvStatus::Closed) break;
    if (status == RecvStatus::Empty) {
      // A channel that never closed would fail here instead of spinning for ever.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(value->second, next[value->first]) << "sender " << value->first;
    ++next[value->first];
  }
  for (auto& t : threads) t.join();
  for (int s = 0; s < kSenders; ++s) EXPECT_EQ(next[s], kValues);
}

}  // namespace
}  // namespace qf

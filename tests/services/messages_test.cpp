/*
 * Exercises the posting layer from both ends: threads post payloads to a window handle, and a
 * receiver registered under that handle stores what is delivered. Ownership runs through each
 * test: a post that succeeds leaves the payload with the queued message until the test takes or
 * releases it, while a refused post has to free it itself. Queues are inspected only after the
 * handle is unregistered.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/cdutils.h"
#include "services/messages.h"

namespace {

// Stores copies of the messages and has no destructor that frees payloads, so each test must
// release or take what it queued. The lock covers deliveries from several threads at once.
struct QueueReceiver : MessageReceiver {
    std::mutex lock;
    std::vector<PostedMessage> queue;
    void Deliver(const PostedMessage& m) override {
        std::lock_guard guard(lock);
        queue.push_back(m);
    }
};

TEST(PostingLayer, DeliversToRegisteredWindowFromManyThreads) {
    QueueReceiver receiver;
    Hwnd hwnd = RegisterWindow(&receiver);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([hwnd] {
            for (int i = 0; i < 100; ++i) {
                EXPECT_TRUE(
                    PostOwned(hwnd, UM_SET_ARTIST, std::make_unique<std::string>("artist")));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    UnregisterWindow(hwnd);
    // 4 threads with 100 posts each make 400. The joins above ended all posting, so the queue is
    // read without its lock.
    ASSERT_EQ(receiver.queue.size(), 400u);
    for (auto& m : receiver.queue) {
        ASSERT_NE(PayloadOf<std::string>(m), nullptr);
        EXPECT_EQ(*PayloadOf<std::string>(m), "artist");
        ReleasePayload(m);
    }
}

// Under the sanitizers a payload released twice or never shows as an error or a leak.
TEST(PostingLayer, MessageToGoneWindowReleasesItsPayloadOnce) {
    QueueReceiver receiver;
    Hwnd hwnd = RegisterWindow(&receiver);
    UnregisterWindow(hwnd);
    EXPECT_FALSE(IsWindowRegistered(hwnd));
    EXPECT_FALSE(PostOwned(hwnd, UM_SET_TRACK_NAME, 3, std::make_unique<std::string>("song")));
    auto* block = static_cast<TrackListBlock*>(
        std::calloc(1, offsetof(TrackListBlock, tracks) + 2 * sizeof(TrackInfo*)));
    // The size spans the header and two pointers, exactly the room allocated above.
    block->size = offsetof(TrackListBlock, tracks) + 2 * sizeof(TrackInfo*);
    // Each track is its own allocation, so freeing the block alone would leak both.
    block->tracks[0] = static_cast<TrackInfo*>(std::calloc(1, sizeof(TrackInfo)));
    block->tracks[1] = static_cast<TrackInfo*>(std::calloc(1, sizeof(TrackInfo)));
    EXPECT_EQ(TrackListCount(block), 2u);
    EXPECT_FALSE(PostOwned(hwnd, UM_TRACKS_READY, TrackListPtr(block)));
    EXPECT_TRUE(receiver.queue.empty());
}

// The release a payload is posted with tells its type: another type, or a message of numbers
// only, gets nothing; a payload taken is released by its taker alone (a second release shows
// under the sanitizers).
TEST(PostingLayer, PayloadIsHandedOutAsItsOwnTypeOnlyAndTakenOnce) {
    struct Other {
        int n = 0;
    };
    QueueReceiver receiver;
    Hwnd hwnd = RegisterWindow(&receiver);
    EXPECT_TRUE(PostOwned(hwnd, UM_SET_TRACK_NAME, 4, std::make_unique<std::string>("song")));
    // A message number that carries a string elsewhere gets another type here, so the number
    // cannot decide what is handed out.
    EXPECT_TRUE(PostOwned(hwnd, UM_SET_ARTIST, std::make_unique<Other>(Other{7})));
    EXPECT_TRUE(PostMsg(hwnd, WM_CLOSE, 3, 0));
    UnregisterWindow(hwnd);
    ASSERT_EQ(receiver.queue.size(), 3u);
    PostedMessage& name = receiver.queue[0];
    EXPECT_EQ(PayloadOf<Other>(name), nullptr);
    ASSERT_NE(PayloadOf<std::string>(name), nullptr);
    std::unique_ptr<std::string> taken = TakePayload<std::string>(name);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "song");
    EXPECT_EQ(name.mp1, 4u);
    EXPECT_EQ(PayloadOf<std::string>(name), nullptr);
    EXPECT_EQ(TakePayload<std::string>(name), nullptr);
    // The payload was taken above, so this release must find nothing to free.
    ReleasePayload(name);
    PostedMessage& other = receiver.queue[1];
    EXPECT_EQ(PayloadOf<std::string>(other), nullptr);
    ASSERT_NE(PayloadOf<Other>(other), nullptr);
    EXPECT_EQ(PayloadOf<Other>(other)->n, 7);
    ReleasePayload(other);
    EXPECT_EQ(PayloadOf<std::string>(receiver.queue[2]), nullptr);
    EXPECT_EQ(receiver.queue[2].mp1, 3u);
}

// The same receiver registers twice and must get a fresh handle, so a late post to the old one
// cannot reach the new window.
TEST(PostingLayer, HandlesAreNotReused) {
    QueueReceiver a;
    Hwnd first = RegisterWindow(&a);
    UnregisterWindow(first);
    Hwnd second = RegisterWindow(&a);
    EXPECT_NE(first, second);
    EXPECT_NE(second, kNoWindow);
    EXPECT_NE(second, HWND_DESKTOP);
    UnregisterWindow(second);
}

}  // namespace

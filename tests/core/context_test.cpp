// The call's buffers: one holder at a time, and kept from call to call.
#include <gtest/gtest.h>

#include "context.h"

namespace modpath {
namespace {

TEST(CallArena, BufferKeepsItsRoomAcrossLoans) {
  CallArena arena;
  const char* data = nullptr;
  {
    CallArena::Loan a(arena, CallArena::Buffer::FileCandidate);
    a->assign(200, 'x');
    data = a->data();
  }
  CallArena::Loan again(arena, CallArena::Buffer::FileCandidate);
  EXPECT_EQ(again->data(), data);
  // Another buffer can be held at the same time.
  CallArena::Loan other(arena, CallArena::Buffer::LookupDir);
  EXPECT_NE(other->data(), again->data());
}

#ifndef NDEBUG
TEST(CallArenaDeathTest, LendingABufferInUseAborts) {
  EXPECT_DEATH(
      {
        CallArena arena;
        CallArena::Loan a(arena, CallArena::Buffer::DescriptionPath);
        CallArena::Loan b(arena, CallArena::Buffer::DescriptionPath);
      },
      "lent again");
}
#endif

TEST(CallArena, SparesAreOnePerHolder) {
  CallArena arena;
  CallArena::Spare a(arena), b(arena);
  (*a).push_back('a');
  (*b).push_back('b');
  EXPECT_EQ(*a, "a");
  EXPECT_EQ(*b, "b");
}

}  // namespace
}  // namespace modpath

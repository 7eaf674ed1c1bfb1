#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OrvelDriverKit/WireBytes.h"

namespace orvel {
namespace {

struct Wire {
  WireBytes bytes;
  std::size_t rows = 0;
};

std::string bytesOf(const WireBytes& bytes) { return std::string(bytes.data(), bytes.size()); }

// A held result keeps its batches as they are handed on: each takes exactly its bytes,
// however far the reader's buffer grew ahead of them, and the next batch starts empty.
TEST(WireBatches, EachBatchIsHandedOnInABlockOfItsBytes) {
  WireBatches<Wire> batches;
  std::string written;
  for (std::size_t row = 0; row < 1000; ++row) {
    const std::string cell = "row " + std::to_string(row);
    std::memcpy(batches.filling().bytes.extend(cell.size()), cell.data(), cell.size());
    ++batches.filling().rows;
    written += cell;
  }
  ASSERT_GT(batches.filling().bytes.capacity(), written.size()) << "the buffer grew to just the bytes written";
  const auto first = batches.take();
  EXPECT_EQ(first->rows, 1000u);
  EXPECT_EQ(bytesOf(first->bytes), written);
  EXPECT_EQ(first->bytes.capacity(), written.size());
  EXPECT_TRUE(batches.empty());

  std::memcpy(batches.filling().bytes.extend(3), "abc", 3);
  ++batches.filling().rows;
  const auto second = batches.take();
  EXPECT_EQ(second->rows, 1u);
  EXPECT_EQ(bytesOf(second->bytes), "abc");
  EXPECT_EQ(second->bytes.capacity(), 3u);
  EXPECT_EQ(bytesOf(first->bytes), written) << "the next batch wrote over the one handed on";
}

// Packed integers read back as written, in the bytes their value needs, signed ones
// zigzagged so that those near zero either side are short.
TEST(WireBytes, PackedIntegersReadBackInTheBytesTheirValueNeeds) {
  struct Case {
    std::uint64_t value;
    std::size_t bytes;
  };
  const std::vector<Case> cases = {{0, 1},          {1, 1},          {127, 1},
                                   {128, 2},        {16383, 2},      {16384, 3},
                                   {1u << 28, 5},   {UINT32_MAX, 5}, {UINT64_MAX >> 1, 9},
                                   {UINT64_MAX, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    EXPECT_EQ(packedSize(c.value), c.bytes);
    std::vector<char> packed(c.bytes + 1, '\x5a');
    packInteger(packed.data(), c.value);
    EXPECT_EQ(packed[c.bytes], '\x5a') << "packed past its size";
    const auto* at = reinterpret_cast<const unsigned char*>(packed.data());
    EXPECT_EQ(unpackInteger(at), c.value);
    EXPECT_EQ(at, reinterpret_cast<const unsigned char*>(packed.data()) + c.bytes);
    const auto* skipped = reinterpret_cast<const unsigned char*>(packed.data());
    skipPackedInteger(skipped);
    EXPECT_EQ(skipped, at);
  }
  for (std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, std::int64_t{-64}, std::int64_t{63},
                             std::int64_t{-65}, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(std::to_string(value));
    EXPECT_EQ(unzigzag(zigzag(value)), value);
    EXPECT_EQ(packedSize(zigzag(value)), value >= -64 && value <= 63 ? 1u : value == -65 ? 2u : 10u);
  }
}

}  // namespace
}  // namespace orvel

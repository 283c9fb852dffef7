/*
 * Checks that ByteChunk stores values little-endian and that getters return the offset after the
 * read, or -1 outside the data.
 */
#include <gtest/gtest.h>

#include "framework/ByteChunk.h"

TEST(ByteChunk, AppendsLittleEndianAndReadsOnlyInside)
{
  ByteChunk chunk;
  chunk.PutInt32LE(0x01020304);
  chunk.PutDoubleLE(1.5);
  ASSERT_EQ(chunk.Size(), 12);
  EXPECT_EQ(chunk.GetData()[0], 0x04);
  EXPECT_EQ(chunk.GetData()[3], 0x01);

  int32_t i = 0;
  double d = 0;
  EXPECT_EQ(chunk.GetInt32LE(i, 0), 4);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(chunk.GetDoubleLE(d, 4), 12);
  EXPECT_EQ(d, 1.5);
  // Offset 5 plus eight bytes passes the twelve stored.
  EXPECT_EQ(chunk.GetDoubleLE(d, 5), -1);
  EXPECT_EQ(chunk.GetInt32LE(i, -1), -1);
  EXPECT_EQ(chunk.GetBytes(&i, 4, 0x7FFFFFFE), -1); // no overflow in the end position
}

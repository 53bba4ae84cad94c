/*
 * Tests HashTable with elements whose hash value is picked by hand, so that collisions can be
 * forced. The hash selects a bucket, and within it elements are told apart by their ordering;
 * several refusals come from the bucket's SortedTree and not from the table itself. Find fills a
 * position, which GetAt and Remove then take.
 */
#include "base/HashTable.h"

#include <gtest/gtest.h>

#include "ContainerTestSupport.h"

using testing_support::ExpectContainerError;
using testing_support::Key;

namespace {

// An element whose hash value is chosen apart from its identity.
class Block : public VObject {
 public:
  Block(uint32_t hash, int id) : hash(hash), id(id) {}
  uint32_t GetHashValue() const { return hash; }
  // Orders by id first and by hash second, in step with operator==, so two blocks with the same id
  // but different hashes stay distinct inside one bucket.
  bool operator<(const Block& o) const { return id < o.id || (id == o.id && hash < o.hash); }
  bool operator==(const Block& o) const { return id == o.id && hash == o.hash; }
  uint32_t hash;
  int id;
};

Ptr<Block> B(uint32_t hash, int id) { return Ptr<Block>(new Block(hash, id)); }

using Table = HashTable<Ptr<Block>, 10000>;

TEST(HashTable, ElementsSharingABucketAreToldApartByTheirOrder) {
  Ptr<Table> table(new Table());
  table->Insert(B(42, 1));
  table->Insert(B(10042, 1));  // same bucket, different identity
  table->Insert(B(42, 2));
  EXPECT_EQ(table->GetBucket(42).GetCount(), 3);
  Table::Position pos;
  ASSERT_TRUE(table->Find(B(10042, 1), pos));
  EXPECT_EQ(table->GetAt(pos)->hash, 10042u);
  ASSERT_TRUE(table->Find(B(42, 2), pos));
  EXPECT_EQ(table->GetAt(pos)->id, 2);
  EXPECT_STREQ(table->GetClassName(), "Hash Table");
}

TEST(HashTable, HashValuesAreReducedAsUnsigned) {
  // 4294967295 % 10000 = 7295; taken as a signed 32-bit value it would be -1 and give a negative
  // index.
  EXPECT_EQ(Table::BucketIndex(4294967295u), 7295);
  // The extra parentheses keep the macro from splitting its arguments at the template's comma.
  EXPECT_EQ((HashTable<Ptr<Block>, 1000>::BucketIndex(4294967295u)), 295);
  EXPECT_EQ(Table::BucketIndex(2147483648u), 3648);
  Ptr<Table> table(new Table());
  table->Insert(B(4294967295u, 7));
  EXPECT_EQ(table->GetBucket(7295).GetCount(), 1);
  Table::Position pos;
  EXPECT_TRUE(table->Find(B(4294967295u, 7), pos));
}

TEST(HashTable, ErrorsAndRefusals) {
  Ptr<Table> table(new Table());
  table->Insert(B(5, 1));
  Table::Position null;
  ExpectContainerError([&] { table->GetAt(null); }, "hashtable", 66, u"Illegal position used in Hashtable");
  ExpectContainerError([&] { table->Remove(null); }, "hashtable", 66, u"Illegal position used in Hashtable");
  ExpectContainerError([&] { table->Find(Ptr<Block>(), null); }, "SortedTree", 473, u"Illegal item used to search");
  ExpectContainerError([&] { table->Insert(Ptr<Block>()); }, "SortedTree", 508,
                       u"Trying to insert an illegal value");
  // An equal element raises an error instead of replacing the first one, and the bucket count
  // below must still be 1.
  ExpectContainerError([&] { table->Insert(B(5, 1)); }, "SortedTree", 578,
                       u"Sorted Tree - Identical item! Item name is VObject");
  EXPECT_EQ(table->GetBucket(5).GetCount(), 1);
}

TEST(HashTable, AbsentItemsAreNotFound) {
  Ptr<Table> table(new Table());
  Table::Position pos;
  EXPECT_FALSE(table->Find(B(3, 3), pos));
  table->Insert(B(3, 1));
  EXPECT_FALSE(table->Find(B(3, 3), pos));
  table->RemoveAll();
  EXPECT_FALSE(table->Find(B(3, 1), pos));
  // Clearing a table that is already empty must be accepted.
  table->RemoveAll();
}

TEST(HashTable, HandleFromGetAtOutlivesRemoval) {
  Ptr<Table> table(new Table());
  table->Insert(B(9, 1));
  table->Insert(B(9, 2));
  Table::Position pos;
  ASSERT_TRUE(table->Find(B(9, 1), pos));
  Ptr<Block> held = table->GetAt(pos);
  EXPECT_TRUE(table->Remove(pos));
  EXPECT_EQ(held->id, 1);
  // The table has let go of its reference, so held is the sole owner. The block used for searching
  // was a separate, equal object and does not count.
  EXPECT_EQ(held->GetReferenceCount(), 1);
  EXPECT_EQ(table->GetAt(pos)->id, 2);  // the bucket's Remove moved the position
  EXPECT_FALSE(table->Find(B(9, 1), pos));
}

}  // namespace

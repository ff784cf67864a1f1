// Expected: which side it holds, what each access gives, and that a T and
// an E of one type are still told apart.
#include "platform/posix/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace brixo {
namespace {

// Gives the tests both sides from one function: 8 yields the value 4, while 7 yields the error "7
// is odd". The plain return converts to the value, and only Unexpected makes an error.
Expected<int, std::string> Half(int n) {
  if (n % 2 != 0)
    return Unexpected(std::to_string(n) + " is odd");
  return n / 2;
}

TEST(ExpectedTest, HoldsTheValueOrTheErrorAndSaysWhich) {
  const Expected<int, std::string> good = Half(8);
  ASSERT_TRUE(good.has_value());
  EXPECT_TRUE(static_cast<bool>(good));
  EXPECT_EQ(good.value(), 4);
  EXPECT_EQ(*good, 4);
  EXPECT_EQ(good.value_or(-1), 4);
  // Asking for the side that is not held throws instead of giving a default; the cast only
  // discards the result.
  EXPECT_THROW((void)good.error(), std::bad_variant_access);

  const Expected<int, std::string> bad = Half(7);
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(static_cast<bool>(bad));
  EXPECT_EQ(bad.error(), "7 is odd");
  EXPECT_EQ(bad.value_or(-1), -1);
  EXPECT_THROW((void)bad.value(), std::bad_variant_access);
}

TEST(ExpectedTest, OneTypeOnBothSidesIsToldApartByHowItWasMade) {
  // Here the type cannot tell the two sides apart, nor can the text: the Unexpected wrapper alone
  // makes the second one an error.
  const Expected<std::string, std::string> value = std::string("amount");
  const Expected<std::string, std::string> error = Unexpected(std::string("amount"));
  EXPECT_TRUE(value.has_value());
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(value.value(), "amount");
  EXPECT_EQ(error.error(), "amount");
  // A narrower error type converts as it is taken in.
  const Expected<long, long> widened = Unexpected(3);
  EXPECT_EQ(widened.error(), 3L);
}

TEST(ExpectedTest, MovesOutWhatItHolds) {
  Expected<std::unique_ptr<int>, std::string> owned = std::make_unique<int>(5);
  ASSERT_TRUE(owned);
  EXPECT_EQ(*owned.value(), 5);
  // A unique_ptr cannot be copied, so this compiles only if value() on an expiring Expected hands
  // its content out by move.
  const std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);
  Expected<std::string, std::string> text = std::string(40, 'x');
  // The same for value_or, which must give the held text and not the fallback.
  EXPECT_EQ(std::move(text).value_or("none"), std::string(40, 'x'));
  const Expected<std::string, int> none = Unexpected(1);
  EXPECT_EQ(none.value_or("none"), "none");
  struct Pair {
    int first;
  };
  // The arrow reaches into the held value, as it does for a pointer.
  Expected<Pair, int> pair = Pair{9};
  EXPECT_EQ(pair->first, 9);
}

TEST(ExpectedTest, VoidHoldsOnlyTheError) {
  const Expected<void, std::string> done;
  EXPECT_TRUE(done.has_value());
  EXPECT_TRUE(static_cast<bool>(done));
  // With no value to store, the wrong access throws bad_optional_access here, where the other form
  // throws bad_variant_access.
  EXPECT_THROW((void)done.error(), std::bad_optional_access);
  const Expected<void, std::string> failed = Unexpected(std::string("refused"));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "refused");
}

}  // namespace
}  // namespace brixo

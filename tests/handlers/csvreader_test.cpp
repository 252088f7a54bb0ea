// The CSV reader of the threshold, manifest and launch inputs.
#include <gtest/gtest.h>

#include "handlers/csvreader.h"

namespace cav::handlers {
namespace {

TEST(CSVReader, RecordsQuotesAndFailures) {
  CSVReader r("a,\"b,\"\"c\"\"\"\r\n\n d ,\n", -1);
  // The doubled quotes inside the quoted field stand for one quote each.
  auto one = r.Read();
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, (std::vector<std::string>{"a", "b,\"c\""}));
  // The blank line is skipped, the blanks around d stay, and the comma before the line end adds an
  // empty last field.
  auto two = r.Read();
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(*two, (std::vector<std::string>{" d ", ""}));
  EXPECT_TRUE(CSVReader::IsEnd(r.Read().error()));
  // Without a second argument the first record fixes the field count, here two.
  EXPECT_NE(CSVReader("a,b\nc\n").ReadAll().error().message().find("line 2: wrong number of fields"),
            std::string::npos);
  EXPECT_NE(CSVReader("a\"b\n").Read().error().message().find("bare \""), std::string::npos);
  EXPECT_NE(CSVReader("\"a\"b\n").Read().error().message().find("extraneous"), std::string::npos);
}

}  // namespace
}  // namespace cav::handlers

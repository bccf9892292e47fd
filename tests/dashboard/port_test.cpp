// The port rule: a set PORT is read as plain decimal digits (no white space, no
// sign) and used exactly; anything else is refused naming the value;
// an unset PORT draws a port in [1024, 65535] from the entropy generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dashboard/page_description.hpp"
#include "dashboard/port_text.hpp"
#include "toolkit/run_streams.hpp"

namespace hm::dashboard {
namespace {

// Checks how a PORT text becomes a port number, from the digit parser up to the page description.
// Literal texts go through parse_port_text and choose_port, and refusals are judged by the message
// of the PortError. A null text stands for an unset PORT and draws from the entropy generator of a
// RunStreams; that draw is compared with one made by hand after seeding again, so the order of
// seeding and drawing matters.
TEST(PortRule, DecimalValuesNameExactlyThatPort) {
  const struct {
    const char* text;
    std::int64_t port;
  } cases[] = {
      {"8080", 8080}, {"007", 7}, {"0", 0}, {"65535", 65535}, {"70000", 70000}, {"9223372036854775807", INT64_MAX},
  };
  // Leading zeros do not mean octal, so "007" is 7. 70000 passes here although no socket can use
  // it; that range is checked when the program tries to listen.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("PORT=") + c.text);
    EXPECT_EQ(parse_port_text(c.text), c.port);
    EXPECT_EQ(choose_port(c.text), c.port);  // used as given: no range or availability test
  }
}

TEST(PortRule, OtherValuesAreRefusedNamingTheValueAndTheReason) {
  const struct {
    const char* text;
    const char* shown;
    const char* reason;
  } cases[] = {
      {"", "PORT=\"\"", "not a decimal whole number (it is empty)"},
      {"   ", "PORT=\"   \"", "not a decimal whole number"},
      {" 8080", "PORT=\" 8080\"", "not a decimal whole number"},
      {"8080\t", "PORT=\"8080\\t\"", "not a decimal whole number"},
      {"\n 1024 \r", "PORT=\"\\n 1024 \\r\"", "not a decimal whole number"},
      {"+8080", "PORT=\"+8080\"", "not a decimal whole number"},
      {"-0", "PORT=\"-0\"", "not a decimal whole number"},
      {"-1", "PORT=\"-1\"", "not a decimal whole number"},
      {"abc", "PORT=\"abc\"", "not a decimal whole number"},
      {"80a", "PORT=\"80a\"", "not a decimal whole number"},
      {"8 0", "PORT=\"8 0\"", "not a decimal whole number"},
      {"0x50", "PORT=\"0x50\"", "not a decimal whole number"},
      {"1e3", "PORT=\"1e3\"", "not a decimal whole number"},
      {"80.0", "PORT=\"80.0\"", "not a decimal whole number"},
      {"+", "PORT=\"+\"", "not a decimal whole number"},
      {"+-1", "PORT=\"+-1\"", "not a decimal whole number"},
      {"1_000", "PORT=\"1_000\"", "not a decimal whole number"},
      {"\xd9\xa3", "PORT=\"\xd9\xa3\"", "not a decimal whole number"},  // ARABIC-INDIC DIGIT THREE
      {"80\x01", "PORT=\"80\\x01\"", "not a decimal whole number"},
      {"99999999999999999999", "PORT=\"99999999999999999999\"", "port outside 0..65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    try {
      choose_port(c.text);
      // Reached only when choose_port returns; without it a value wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const PortError& error) {
      const std::string message = error.what();
      // A search limited to position 0 can only match at the start, so this tests for a prefix.
      EXPECT_EQ(message.rfind(c.shown, 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
  }
}

TEST(PortRule, UnsetDrawsFromTheEntropyGeneratorWithinBothBounds) {
  RunStreams streams;
  streams.seed_entropy(20240611);
  const std::int64_t drawn = choose_port(nullptr, streams);
  // Puts the generator back to the state choose_port began with, so the direct draw below must
  // give the same number.
  streams.seed_entropy(20240611);
  EXPECT_EQ(drawn, streams.entropy.randint_closed(1024, 65535));

  streams.seed_entropy(7);
  std::int64_t lowest = 65536, highest = 0;
  // The range holds 65535 - 1024 + 1 = 64512 ports, so 1,500,000 draws hit each about 23 times on
  // average, enough to expect both bounds. The fixed seed makes the outcome repeatable.
  for (int i = 0; i < 1'500'000; ++i) {
    const std::int64_t port = generate_random_port(streams);
    ASSERT_GE(port, 1024);
    ASSERT_LE(port, 65535);
    lowest = std::min(lowest, port);
    highest = std::max(highest, port);
  }
  EXPECT_EQ(lowest, 1024);
  EXPECT_EQ(highest, 65535);

  // No generator is passed in here, so only the bounds can be checked.
  const PageDescription d = describe_page(nullptr);
  EXPECT_GE(d.port, 1024);
  EXPECT_LE(d.port, 65535);
}

}  // namespace
}  // namespace hm::dashboard

// SPDX-License-Identifier: MIT
#include "server/token.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using orvanta::server::kTokenAlphabet;
using orvanta::server::make_security_token;

TEST(SecurityToken, Has43CharactersAllFromTheUrlSafeAlphabet) {
    EXPECT_EQ(kTokenAlphabet, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    const auto token = make_security_token();
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(token.value().size(), 43u);
    EXPECT_EQ(token.value().find_first_not_of(kTokenAlphabet), std::string::npos) << token.value();
}

TEST(SecurityToken, EachRunMakesANewOne) {
    const auto first = make_security_token();
    const auto second = make_security_token();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.value(), second.value());
}

TEST(SecurityToken, EveryCharacterOfTheAlphabetCanBeDrawn) {
    // 43,000 draws: a character the drawing could never pick (a biased or truncated index)
    // would be missing; each one is expected about 670 times.
    std::set<char> seen;
    for (int run = 0; run < 1000; ++run) {
        const auto token = make_security_token();
        ASSERT_TRUE(token.ok());
        seen.insert(token.value().begin(), token.value().end());
    }
    EXPECT_EQ(seen, std::set<char>(kTokenAlphabet.begin(), kTokenAlphabet.end()));
}

}  // namespace

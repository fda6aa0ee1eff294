// SPDX-License-Identifier: MIT
// claim_probe: makes the start-up's instance claim and says whether it got it.
#include <cstdio>

#include "app/single_instance.hpp"

int main() {
    const auto claim = orvanta::app::claim_instance("org.orvanta.claim-probe");
    std::printf("%s\n", claim ? "claimed" : "refused");
    return 0;
}

// What a typed value must be before gantrelctl sends it: settings by their
// key's kind, whole values for outputs.
#include <gtest/gtest.h>

#include "device/configkeys.h"
#include "watch/iodecode/iotable.h"

using namespace gantrel;

// Each case runs the text through configValueOf for its key; nullopt means refused, and a refusal
// must also fill in the reason. Value(99LL) against Value(1) means autoreloaddelay comes back as
// long long, while autostart and pythonversion come back as int. Leading zeros pass, but a blank,
// an empty text or an 11-digit number is refused.
TEST(CliValues, SettingsTakeOnlyWhatTheirKeyTakes) {
    struct Case {
        const char* key;
        const char* text;
        std::optional<Value> sent;  // nullopt: refused
    };
    const Case cases[] = {
        {"autostart", "1", Value(1)},
        {"autostart", "0", Value(0)},
        {"autostart", "2", std::nullopt},
        {"autostart", "yes", std::nullopt},
        {"autoreloaddelay", "99", Value(99LL)},  // no range test, as the dialog
        {"autoreloaddelay", "007", Value(7LL)},
        {"autoreloaddelay", "-5", std::nullopt},
        {"autoreloaddelay", " 5", std::nullopt},
        {"autoreloaddelay", "", std::nullopt},
        {"autoreloaddelay", "99999999999", std::nullopt},
        {"pythonversion", "3", Value(3)},
        {"pythonversion", "4", std::nullopt},
        {"plcprogram", "main.py", Value("main.py")},
        {"plcarguments", "", Value("")},
        {"xmlrpcacl", "10.0.0.*,4 127.0.0.1,2", Value("10.0.0.*,4 127.0.0.1,2")},
        {"xmlrpcacl", "127.0.0.1,2  10.0.0.*,4", std::nullopt},  // two blanks
        {"xmlrpcacl", "127.0.0.1,5", std::nullopt},
        {"plcslaveacl", "127.0.0.1,2", std::nullopt},  // the slave list ends at 1
        {"plcslaveacl", "1.2.3.4,1", Value("1.2.3.4,1")},
    };
    for (const Case& c : cases) {
        const device::ConfigKey* key = device::findConfigKey(c.key);
        ASSERT_TRUE(key) << c.key;
        std::string why;
        const auto v = device::configValueOf(*key, c.text, &why);
        EXPECT_EQ(v.has_value(), c.sent.has_value()) << c.key << "=" << c.text;
        if (v && c.sent) EXPECT_EQ(*v, *c.sent) << c.key << "=" << c.text;
        if (!v) EXPECT_FALSE(why.empty()) << c.key << "=" << c.text;
    }
    EXPECT_FALSE(device::findConfigKey("plcworkdir"));  // sent back as it came, never written
}

// parseWholeValue takes only ASCII digits with an optional + or -. A blank, an exponent, a hex
// prefix, a decimal point, a lone sign or a digit from another script is refused.
TEST(CliValues, WholeValuesAreDigitsWithAnOptionalSign) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    const Case cases[] = {
        {"0", 0}, {"+12", 12}, {"-2", -2}, {"007", 7},
        {"", std::nullopt}, {"-", std::nullopt}, {"1e3", std::nullopt}, {"0x10", std::nullopt},
        {" 1", std::nullopt}, {"1.0", std::nullopt}, {"\xd9\xa1", std::nullopt},  // Arabic-Indic one
    };
    for (const Case& c : cases) {
        const auto v = parseWholeValue(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) EXPECT_EQ(*v, BigInt(*c.value)) << c.text;
    }
    // The result is a BigInt, so -2^128, well beyond 64 bits, is parsed exactly.
    EXPECT_EQ(*parseWholeValue("-340282366920938463463374607431768211456"),
              -(BigInt(1) << 128));
}

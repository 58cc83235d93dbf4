// The value type: copies stay independent, dictionary keys match as the
// runtime matches them, equality is exact, and deep values neither overflow
// the stack nor write what could not be read back.

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "storage/pickle.h"
#include "support/pyvalues.h"
#include "storage/pyvalue.h"

namespace gantrel {
namespace {

using namespace std::string_literals;

using namespace pyvalues;

// Copies must behave as independent values, whether they share storage with the original or not.
TEST(PyValueSemantics, CopiesNeverSeeChangesOfTheOriginal) {
    const PyValue inner = PyValue::list({I(1), I(2)});
    PyValue original = PyValue::dict({{S("a"), inner}, {S("b"), PyValue::tuple({inner})}});
    // Taken before any change, so it records the original state to compare against at the end.
    const PyValue snapshot = original;  // shares everything so far

    PyValue copy = original;
    copy.set(S("a"), I(0));
    // Entry 1 is "b"; its tuple's first item is the inner list. Pushing onto it through the copy
    // must leave both original and snapshot unchanged.
    copy.asDict()[1].second.asList()[0].asList().push_back(I(3));
    EXPECT_EQ(original, snapshot);

    // Changes through a reference taken before the copy stay out of it.
    PyValue v = PyValue::list({PyValue::list({I(1)})});
    PyList& items = v.asList();
    PyList& nested = items[0].asList();
    // before is taken after the references items and nested were obtained. Writing through those
    // references afterwards must change v but not before.
    const PyValue before = v;
    items.push_back(I(2));
    nested.push_back(I(9));
    EXPECT_EQ(before, PyValue::list({PyValue::list({I(1)})}));
    EXPECT_EQ(v, PyValue::list({PyValue::list({I(1), I(9)}), I(2)}));

    // Appending a value to itself appends what it was.
    PyValue self = PyValue::list({I(1)});
    // The value pushed is the list as it was, [1], so the result is [1, [1]] rather than a list
    // that contains itself.
    self.asList().push_back(self);
    EXPECT_EQ(self, PyValue::list({I(1), PyValue::list({I(1)})}));
    PyValue dictSelf = PyValue::dict({{S("k"), I(1)}});
    dictSelf.set(S("me"), dictSelf);
    EXPECT_EQ(*dictSelf.get("me"), PyValue::dict({{S("k"), I(1)}}));
}

TEST(PyValueSemantics, SharedPartsOfAReadValueChangeApart) {
    // CPython writes a list that occurs twice once, and reads it back shared.
    const PyValue read = pickleLoads("\x80\x02]q\x00(]q\x01K\x01" "ah\x01h\x01" "e."s);
    // All three items compare equal here even though the reader shares one list among them.
    ASSERT_EQ(read, PyValue::list({PyValue::list({I(1)}), PyValue::list({I(1)}), PyValue::list({I(1)})}));
    PyValue changed = read;
    // Changing the first item must not show up in the other two or in read.
    changed.asList()[0].asList().push_back(I(2));
    EXPECT_EQ(changed.asList()[1], PyValue::list({I(1)}));
    EXPECT_EQ(changed.asList()[2], PyValue::list({I(1)}));
    EXPECT_EQ(read.asList()[0], PyValue::list({I(1)}));
}

// Keys match the way Python dictionary keys do: equal numbers are the same key across bool, int
// and float. 2**63-1 and 2.0**63 differ because the float is exactly 2**63, one more than the int.
TEST(PyValueDict, KeysMatchAsTheRuntimeMatchesThem) {
    const PyValue big = PyValue::integer(BigInt(1) << 64);
    struct KeyCase {
        const char* name;
        PyValue first;
        PyValue second;
        bool sameKey;
    };
    const std::vector<KeyCase> table = {
        {"1 and True", I(1), PyValue::boolean(true), true},
        {"0 and False", I(0), PyValue::boolean(false), true},
        {"1 and 1.0", I(1), PyValue::floating(1.0), true},
        {"True and 1.0", PyValue::boolean(true), PyValue::floating(1.0), true},
        {"0.0 and -0.0", PyValue::floating(0.0), PyValue::floating(-0.0), true},
        {"2**64 and 2.0**64", big, PyValue::floating(std::ldexp(1.0, 64)), true},
        {"2**64 and 2**64+1", big, PyValue::integer((BigInt(1) << 64) + 1), false},
        {"2**63-1 and 2.0**63", I(INT64_MAX), PyValue::floating(std::ldexp(1.0, 63)), false},
        {"1 and 1.5", I(1), PyValue::floating(1.5), false},
        {"str and bytes", S("a"), PyValue::bytes("a"), false},
        {"None and 0", PyValue(), I(0), false},
        {"NaN and NaN", PyValue::floating(NAN), PyValue::floating(NAN), false},
        {"(1, 'a') and (True, 'a')", PyValue::tuple({I(1), S("a")}), PyValue::tuple({PyValue::boolean(true), S("a")}), true},
        {"(1,) and (1, 1)", PyValue::tuple({I(1)}), PyValue::tuple({I(1), I(1)}), false},
        {"((1,),) and ((1.0,),)", PyValue::tuple({PyValue::tuple({I(1)})}),
         PyValue::tuple({PyValue::tuple({PyValue::floating(1.0)})}), true},
    };
    // Small dictionaries are scanned, larger ones indexed: both must agree.
    for (int filler : {0, 40}) {
        // The same table runs with 0 and with 40 other keys, so both the scanned and the indexed
        // dictionary are checked.
        for (const KeyCase& c : table) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(filler) + " other keys");
            PyValue d = PyValue::dict();
            for (int i = 0; i < filler; ++i)
                d.set(S("other" + std::to_string(i)), I(i));
            d.set(c.first, S("first"));
            d.set(c.second, S("second"));
            const PyDict& items = d.asDict();
            // A matching key replaces a value in place, so it adds one entry; a distinct key adds
            // two.
            ASSERT_EQ(items.size(), static_cast<std::size_t>(filler) + (c.sameKey ? 1 : 2));
            EXPECT_EQ(items[filler].first, c.first);  // the first key stays
            // A matching key keeps the first key but takes the second value.
            EXPECT_EQ(items[filler].second, S(c.sameKey ? "second" : "first"));
            const PyValue* found = d.get(c.second);
            // NaN is not equal to itself, so it is stored as a separate key and cannot be found
            // again by lookup.
            if (!c.second.isFloat() || !std::isnan(c.second.asFloat())) {
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(*found, S("second"));
            }
        }
    }
}

TEST(PyValueDict, EditingKeepsOrderAndRefusesUnhashableKeys) {
    // The duplicate "z" keeps its first position and takes the later value 3.
    PyValue d = PyValue::dict({{S("z"), I(1)}, {S("a"), I(2)}, {S("z"), I(3)}});
    EXPECT_EQ(d, PyValue::dict({{S("z"), I(3)}, {S("a"), I(2)}}));
    d.set(S("m"), I(4));
    d.set(S("z"), I(5));
    // Setting an existing key keeps its position, while a new key goes to the end.
    EXPECT_EQ(d, PyValue::dict({{S("z"), I(5)}, {S("a"), I(2)}, {S("m"), I(4)}}));
    // erase reports whether the key was present.
    EXPECT_TRUE(d.erase(S("z")));
    EXPECT_FALSE(d.erase(S("z")));
    EXPECT_EQ(d.get("z"), nullptr);
    ASSERT_NE(d.get("m"), nullptr);
    EXPECT_EQ(*d.get("m"), I(4));
    EXPECT_THROW(d.set(PyValue::list(), I(1)), std::invalid_argument);
    // A tuple counts as unhashable when any item inside it is unhashable.
    EXPECT_THROW(d.set(PyValue::tuple({PyValue::dict()}), I(1)), std::invalid_argument);
    EXPECT_THROW(PyValue::dict({{PyValue::list(), I(1)}}), std::invalid_argument);
    // Editing through the items, then using the helpers again.
    PyValue big = PyValue::dict();
    for (int i = 0; i < 30; ++i)
        big.set(I(i), I(i));
    // Editing the items vector directly, then using set and get, must still find the right keys:
    // 29 is replaced in place, the count stays 30 - 1 = 29, and 0 is gone.
    big.asDict().erase(big.asDict().begin());
    big.set(I(29), S("x"));
    EXPECT_EQ(big.asDict().size(), 29u);
    EXPECT_EQ(*big.get(I(29)), S("x"));
    EXPECT_EQ(big.get(I(0)), nullptr);
}

// Equality is exact, stricter than key matching: True is not 1, 1 is not 1.0, and 0.0 is not -0.0,
// yet NaN equals NaN.
TEST(PyValueEquality, IsExact) {
    struct Pair {
        const char* name;
        PyValue a;
        PyValue b;
        bool equal;
    };
    const std::vector<Pair> table = {
        {"True vs 1", PyValue::boolean(true), I(1), false},
        {"1 vs 1.0", I(1), PyValue::floating(1.0), false},
        {"0.0 vs -0.0", PyValue::floating(0.0), PyValue::floating(-0.0), false},
        {"NaN vs NaN", PyValue::floating(NAN), PyValue::floating(NAN), true},
        {"list vs tuple", PyValue::list({I(1)}), PyValue::tuple({I(1)}), false},
        {"str vs bytes", S("a"), PyValue::bytes("a"), false},
        {"dict order", PyValue::dict({{S("a"), I(1)}, {S("b"), I(2)}}),
         PyValue::dict({{S("b"), I(2)}, {S("a"), I(1)}}), false},
        {"big ints", PyValue::integer(BigInt(1) << 100), PyValue::integer(BigInt(1) << 100), true},
        {"big normalised", PyValue::integer(BigInt(5)), I(5), true},
        {"nested", PyValue::list({PyValue::dict({{I(1), PyValue::tuple({})}})}),
         PyValue::list({PyValue::dict({{I(1), PyValue::tuple({})}})}), true},
    };
    for (const Pair& p : table) {
        EXPECT_EQ(p.a == p.b, p.equal) << p.name;
        // Both orders are checked so that a one-sided comparison cannot pass.
        EXPECT_EQ(p.b == p.a, p.equal) << p.name;
    }
}

// Every accessor used on the wrong type throws logic_error. A bool is not an integer for asBigInt,
// and asInt64 returns nullopt both for a bool and for integers outside int64.
TEST(PyValueAccess, WrongTypesThrowAndIntsReportTheirRange) {
    const PyValue s = S("x");
    EXPECT_THROW(s.asBool(), std::logic_error);
    EXPECT_THROW(s.asBigInt(), std::logic_error);
    EXPECT_THROW(s.asFloat(), std::logic_error);
    EXPECT_THROW(s.asBytes(), std::logic_error);
    EXPECT_THROW(s.asList(), std::logic_error);
    EXPECT_THROW(s.asDict(), std::logic_error);
    EXPECT_THROW(s.get("k"), std::logic_error);
    EXPECT_THROW(I(1).asStr(), std::logic_error);
    EXPECT_THROW(PyValue::boolean(true).asBigInt(), std::logic_error);
    EXPECT_EQ(PyValue::boolean(true).asInt64(), std::nullopt);
    EXPECT_EQ(PyValue::integer(BigInt(1) << 64).asInt64(), std::nullopt);
    EXPECT_EQ(PyValue::integer(BigInt(1) << 64).type(), PyValue::Type::Int);
    EXPECT_EQ(I(INT64_MIN).asInt64(), INT64_MIN);
    EXPECT_EQ(PyValue::integer(-(BigInt(1) << 100)).asBigInt(), -(BigInt(1) << 100));
    // Truthiness: None, zero, and empty containers are false; nonzero numbers, including big
    // integers, and non-empty containers are true.
    EXPECT_FALSE(PyValue().truthy());
    EXPECT_FALSE(PyValue::floating(0.0).truthy());
    EXPECT_FALSE(PyValue::tuple().truthy());
    EXPECT_TRUE(PyValue::integer(BigInt(1) << 70).truthy());
    EXPECT_TRUE(PyValue::list({PyValue()}).truthy());
}

// A nesting depth of 100000 would overflow the stack if equality, copying, repr or destruction
// recursed per level.
TEST(PyValueDepth, DeepValuesAreHandledWithoutRecursion) {
    constexpr int kDepth = 100000;
    PyValue deep = PyValue::list();
    for (int i = 0; i < kDepth; ++i)
        deep = PyValue::list({std::move(deep)});
    PyValue other = PyValue::list();
    for (int i = 0; i < kDepth; ++i)
        other = PyValue::list({std::move(other)});
    EXPECT_EQ(deep, other);
    PyValue copy = deep;
    // Changes the copy two levels down, so copy and deep must now differ.
    copy.asList()[0].asList()[0] = I(1);
    EXPECT_NE(copy, deep);
    // Each level prints at least its two brackets, so repr is longer than 2 * kDepth characters.
    EXPECT_GT(deep.repr().size(), 2u * kDepth);
    // Too deep to be read back, so it is not written either.
    EXPECT_THROW(pickleDumps(deep), PickleError);
    // Destruction of deep, other and copy at the end of the scope must not
    // overflow the stack either.
}

// -quietNan flips the sign bit of the NaN, and 5e-324 is the smallest subnormal double; both must
// survive a write and read back.
TEST(PyValueRoundTrip, NaNAndSignedZeroKeepTheirBits) {
    const double quietNan = std::numeric_limits<double>::quiet_NaN();
    const PyValue v = PyValue::list({PyValue::floating(quietNan), PyValue::floating(-quietNan),
                                     PyValue::floating(-0.0), PyValue::floating(5e-324)});
    EXPECT_EQ(pickleLoads(pickleDumps(v)), v);
}

TEST(PyValueRoundTrip, TextThatIsNotUtf8IsNotWritten) {
    // Text that is not valid UTF-8 is refused when writing, while the same byte stored as bytes is
    // written.
    EXPECT_THROW(pickleDumps(PyValue::list({S("\xff")})), PickleError);
    EXPECT_NO_THROW(pickleDumps(PyValue::bytes("\xff")));
}

}  // namespace
}  // namespace gantrel

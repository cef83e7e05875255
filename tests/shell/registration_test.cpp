// What the plug-in registers, as the stand-in host's broker recorded it, with
// the module loaded the way a host loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/ktr32.h"
#include "tests/support/loaded_plugin.h"

namespace {

// One row of the table that the tests below compare with the broker's log and with its lookups by
// name. Rows must stay grouped by call in rising order, since the log check cuts the table into
// consecutive runs.
struct expected_entry {
    uint32_t call;  // 1..8, in call order
    const char *interface_name;
    uint32_t kind;
    const char *name;
    // Function rows carry a 0 here as filler. It is not compared, because a function's target is
    // an address known only once the module is loaded.
    int32_t token;  // properties only
    uint32_t value_type;
};

constexpr uint32_t F = INTERFACE_ENTRY_FUNCTION;
constexpr uint32_t P = INTERFACE_ENTRY_PROPERTY;
const char codec[] = "UXA codec";
const char stream[] = "UXA stream";

// Every entry of the eight registration calls, in order.
const expected_entry expected[] = {
    {1, codec, F, "PROVIDER_property", 0, 0},
    {1, codec, P, "Name", -100, 0x80000007u},
    {1, codec, P, "Version", -101, 0x80000003u},
    {1, codec, P, "Input file types", 0, 0x80000007u},
    {2, codec, P, "Editor-supported input file types", 1, 0x80000007u},
    {2, codec, P, "Output file types", 2, 0x80000007u},
    {3, codec, F, "UXA_startup", 0, 0},
    {3, codec, F, "UXA_error", 0, 0},
    {3, codec, F, "UXA_shutdown", 0, 0},
    {4, stream, F, "UXA_stream_open", 0, 0},
    {4, stream, F, "UXA_stream_process", 0, 0},
    {4, stream, F, "UXA_stream_property", 0, 0},
    {5, stream, F, "UXA_stream_seek", 0, 0},
    {5, stream, F, "UXA_stream_close", 0, 0},
    {5, stream, P, "Input bit rate", 3, 0x80000002u},
    {5, stream, P, "Input sample rate", 4, 0x80000002u},
    {6, stream, P, "Input sample width", 5, 0x80000002u},
    {6, stream, P, "Input channels", 6, 0x80000002u},
    {6, stream, P, "Output bit rate", 7, 0x80000002u},
    {6, stream, P, "Output sample rate", 8, 0x80000002u},
    {7, stream, P, "Output sample width", 9, 0x80000002u},
    {7, stream, P, "Output channels", 10, 0x80000002u},
    {7, stream, P, "Output reservoir", 11, 0x80000002u},
    {7, stream, P, "Position", 12, 0x80000002u},
    {8, stream, P, "Percent done", 13, 0x80000005u},
    {8, stream, P, "Stream seek position", 14, 0x00000002u},
    {8, stream, P, "SPU flags", 15, 0x80000002u},
};
// Must equal the highest call number in the table; the log check walks the calls from 1 to this
// number.
constexpr uint32_t expected_calls = 8;
constexpr uint32_t expected_entries = sizeof expected / sizeof expected[0];

// Copies the whole call log in the order the calls were made. An empty log gives an empty vector.
std::vector<ktr_call> recorded_calls() {
    std::vector<ktr_call> calls(ktr_broker_call_count());
    for (uint32_t i = 0; i < calls.size(); ++i) ktr_broker_call(i, &calls[i]);
    return calls;
}

// Checks the broker's log since the last reset against the table: one
// register call per call number, and every entry copied as registered.
void expect_registration_log(tq_word provider) {
    std::vector<ktr_call> calls = recorded_calls();
    // Fatal because the loop below indexes `calls` up to the expected number. Callers reset the
    // log beforehand, or earlier calls would be counted too.
    ASSERT_EQ(expected_calls, calls.size());
    uint32_t row = 0;
    for (uint32_t c = 0; c < expected_calls; ++c) {
        SCOPED_TRACE("call " + std::to_string(c + 1));
        const ktr_call &call = calls[c];
        // Finds the run of rows that belongs to this call. For call 3, `first` is 6 and `row`
        // stops at 9, so rows 6 to 8 are expected and the entry count must be 3.
        uint32_t first = row;
        while (row < expected_entries && expected[row].call == c + 1) ++row;
        EXPECT_EQ(0u, call.is_unregister);
        EXPECT_EQ(provider, call.provider);
        EXPECT_EQ(0u, call.name_was_null);
        EXPECT_STREQ(expected[first].interface_name, call.interface_name);
        EXPECT_EQ(row - first, call.count);
        // Fatal because the loop runs to `call.copied`; a larger number would compare entries with
        // the rows of the next call or read past the table.
        ASSERT_EQ(row - first, call.copied);
        for (uint32_t i = 0; i < call.copied; ++i) {
            const expected_entry &want = expected[first + i];
            SCOPED_TRACE(want.name);
            ktr_entry got;
            // Entries of all calls share one log, so the index within this call is added to the
            // position of its first entry.
            ASSERT_TRUE(ktr_broker_entry(call.first_entry + i, &got));
            EXPECT_EQ(tq_word_from_u32(want.kind), got.kind);
            EXPECT_STREQ(want.name, got.name);
            EXPECT_EQ(tq_word_from_u32(want.value_type), got.value_type);
            // A property's target word holds its token, while a function's holds its address. The
            // address cannot be in the table, so it is compared with what the broker's own lookup
            // by name returns.
            if (want.kind == P)
                EXPECT_EQ(tq_word_from_token(want.token), got.target);
            else
                EXPECT_EQ(ktr_find_function(provider, want.interface_name, want.name),
                          reinterpret_cast<void *>(got.target));
        }
    }
    // Shows that no row was left over, as would happen with a call number out of order or above
    // the last call. The table has 27 rows.
    EXPECT_EQ(expected_entries, row);
}

TEST(Registration, LoadRegistersEightCallsWithTheExactEntries) {
    // Comes before the load because the registration calls are made while the module loads; a
    // reset afterwards would erase what is checked.
    ktr_broker_reset_log();
    loaded_plugin p;
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(1u, ktr_plugin_load_result(p.plugin));
    expect_registration_log(p.provider());
    EXPECT_EQ(expected_entries, ktr_registered_count(p.provider()));
}

TEST(Registration, FunctionEntriesPointToDistinctFunctions) {
    loaded_plugin p;
    ASSERT_TRUE(p.loaded());
    std::set<void *> seen;
    for (const expected_entry &e : expected) {
        if (e.kind != F) continue;
        void *target = ktr_find_function(p.provider(), e.interface_name, e.name);
        EXPECT_NE(nullptr, target) << e.name;
        // `insert` reports false in `second` when the address is already in the set, so two names
        // registered with one function fail here.
        EXPECT_TRUE(seen.insert(target).second) << e.name << " shares its address";
    }
}

TEST(Registration, PropertiesCanBeLookedUpByName) {
    loaded_plugin p;
    ASSERT_TRUE(p.loaded());
    for (const expected_entry &e : expected) {
        if (e.kind != P) continue;
        // A start value that no row uses. Starting from 0 would let a lookup that stores nothing
        // pass for "Input file types", whose token is 0.
        int32_t token = 0x12345;
        uint32_t value_type = 0;
        ASSERT_TRUE(ktr_find_property(p.provider(), e.interface_name, e.name, &token, &value_type))
            << e.name;
        EXPECT_EQ(e.token, token) << e.name;
        EXPECT_EQ(e.value_type, value_type) << e.name;
    }
}

TEST(Registration, FlagZeroUnregistersOnceWithNoArguments) {
    loaded_plugin p;
    ASSERT_TRUE(p.loaded());
    // Removes the eight calls of the load from the log, so that the unregister call is the only
    // one left to find.
    ktr_broker_reset_log();
    EXPECT_EQ(1u, ktr_plugin_call_main(p.plugin, 0));

    std::vector<ktr_call> calls = recorded_calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(1u, calls[0].is_unregister);
    EXPECT_EQ(p.provider(), calls[0].provider);
    EXPECT_EQ(1u, calls[0].name_was_null);
    EXPECT_EQ(0u, calls[0].count);
    EXPECT_EQ(1u, calls[0].entries_were_null);
    EXPECT_EQ(0u, ktr_broker_entry_count());
    EXPECT_EQ(0u, ktr_registered_count(p.provider()));
}

TEST(Registration, AnyNonZeroFlagRegistersAfresh) {
    loaded_plugin p;
    ASSERT_TRUE(p.loaded());
    // Values other than 1 show that the whole word is tested against zero: 2 has its lowest bit
    // clear, and 0x80000000 has only its top bit set.
    for (uint32_t flag : {1u, 2u, 0x80000000u, 0xffffffffu}) {
        SCOPED_TRACE("flag " + std::to_string(flag));
        // Unregisters first so that each round starts with nothing registered and the count at the
        // end comes from this round's flag alone.
        EXPECT_EQ(1u, ktr_plugin_call_main(p.plugin, 0));
        // Placed between the two calls to keep the unregister call out of the log, which would
        // otherwise hold nine calls instead of eight.
        ktr_broker_reset_log();
        EXPECT_EQ(1u, ktr_plugin_call_main(p.plugin, flag));
        expect_registration_log(p.provider());
        EXPECT_EQ(expected_entries, ktr_registered_count(p.provider()));
    }
}

TEST(Registration, UnloadLeavesNothingRegistered) {
    // Loads without the `loaded_plugin` helper because the test unloads the module itself and
    // checks the result.
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    ASSERT_NE(nullptr, plugin) << ktr_last_error();
    // Read before the unload, while the plug-in handle is still valid; the word is needed
    // afterwards to ask what remains registered.
    tq_word provider = ktr_plugin_provider(plugin);
    ktr_broker_reset_log();
    EXPECT_EQ(0u, ktr_unload_plugin(plugin));
    EXPECT_EQ(0u, ktr_registered_count(provider));
    std::vector<ktr_call> calls = recorded_calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(1u, calls[0].is_unregister);
}

TEST(ModuleEntry, LoadSwitchesOffThreadNotificationsForItsModule) {
    // The counter also holds loads made by earlier tests in the same process, so the test checks
    // the increase and not the total.
    uint32_t before = ktr_disable_thread_calls_count();
    loaded_plugin p;
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(before + 1, ktr_disable_thread_calls_count());
    EXPECT_EQ(ktr_plugin_module(p.plugin), ktr_disable_thread_calls_module());
    // Calling ZEB_Main is not a load: no further call.
    ktr_plugin_call_main(p.plugin, 1);
    EXPECT_EQ(before + 1, ktr_disable_thread_calls_count());
}

}  // namespace

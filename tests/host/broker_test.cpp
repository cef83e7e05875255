// The stand-in host's broker: it copies each registration at the call, logs
// every call, and looks entries up by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/ktr32.h"

namespace {

extern "C" uint32_t TQ_CALL some_function(void) { return 42; }
extern "C" uint32_t TQ_CALL other_function(void) { return 43; }

// An entry's target slot is an integer word that also carries property tokens, so a function's
// address has to be converted to go into it.
tq_word address_of(uint32_t(TQ_CALL *f)(void)) { return reinterpret_cast<tq_word>(f); }

class Broker : public testing::Test {
protected:
    void SetUp() override {
        ktr_mem_set_quiet(1);
        // Tests name calls and entries by their index in the log, so the numbering has to start at
        // zero for each of them.
        ktr_broker_reset_log();
    }
    // Both providers are unregistered even if a test used one or neither. The calls this adds to
    // the log are cleared by the next SetUp.
    void TearDown() override {
        ZEB_unregister_interface(provider, nullptr, 0, nullptr);
        ZEB_unregister_interface(other, nullptr, 0, nullptr);
        ktr_mem_set_quiet(0);
    }
    const tq_word provider = 0x7001;
    const tq_word other = 0x7002;
};

TEST_F(Broker, CopiesNamesAndEntriesAtTheCall) {
    char interface_name[] = "Test interface";
    char function_name[] = "do_it";
    char property_name[] = "Level";
    interface_entry entries[2] = {
        {INTERFACE_ENTRY_FUNCTION, function_name, address_of(&some_function), 0},
        {INTERFACE_ENTRY_PROPERTY, property_name, tq_word_from_token(-7), 0x80000002u},
    };
    EXPECT_EQ(1u, ZEB_register_interface(provider, interface_name, 2, entries));
    // The plug-in's array and texts are gone after the call.
    std::memset(entries, 0xEE, sizeof entries);
    // The terminator is left in place, so each buffer stays a valid string with other letters in
    // it. A broker that had kept the pointer would show a wrong name instead of reading past the
    // array.
    std::memset(interface_name, 'x', sizeof interface_name - 1);
    std::memset(function_name, 'y', sizeof function_name - 1);
    std::memset(property_name, 'z', sizeof property_name - 1);

    ktr_call call;
    ASSERT_EQ(1u, ktr_broker_call_count());
    ASSERT_TRUE(ktr_broker_call(0, &call));
    EXPECT_STREQ("Test interface", call.interface_name);
    EXPECT_EQ(2u, call.count);
    ASSERT_EQ(2u, call.copied);
    ktr_entry e;
    // The entries of all calls share one log, and first_entry is where this call's begin; adding 1
    // gives the second, "Level".
    ASSERT_TRUE(ktr_broker_entry(call.first_entry + 1, &e));
    EXPECT_STREQ("Level", e.name);
    EXPECT_EQ(tq_word_from_token(-7), e.target);
    EXPECT_EQ(tq_word_from_u32(0x80000002u), e.value_type);

    void *f = ktr_find_function(provider, "Test interface", "do_it");
    ASSERT_EQ(reinterpret_cast<void *>(&some_function), f);
    int32_t token = 0;
    uint32_t value_type = 0;
    ASSERT_TRUE(ktr_find_property(provider, "Test interface", "Level", &token, &value_type));
    EXPECT_EQ(-7, token);
    EXPECT_EQ(0x80000002u, value_type);
}

// With 64-bit words the slot holds 0xFFFFFFFF80000007, while the unsigned value would be
// 0x0000000080000007. A broker that stored only the low 32 bits would make the two look alike.
TEST_F(Broker, KeepsTheWholeSlotOfKindAndValueType) {
    // A value type sign-extended by mistake must show in the log.
    const tq_word wide = tq_word_from_token(static_cast<int32_t>(0x80000007u));
    interface_entry entries[1] = {
        {INTERFACE_ENTRY_PROPERTY, "Name", tq_word_from_token(-100), wide}};
    ZEB_register_interface(provider, "I", 1, entries);
    ktr_entry e;
    ASSERT_TRUE(ktr_broker_entry(0, &e));
    EXPECT_EQ(wide, e.value_type);
    // With 32-bit words both conversions give the same value, so there is no difference to look
    // for.
    if (sizeof(tq_word) > 4) {
        EXPECT_NE(tq_word_from_u32(0x80000007u), e.value_type);
    }
}

// Both providers use interface "A" and function "f", so only the provider can tell the two
// addresses apart. A name of the other kind must not match either: "p" is not found as a function,
// nor "f" as a property.
TEST_F(Broker, LookupTellsFunctionsFromPropertiesAndProvidersApart) {
    interface_entry mine[2] = {
        {INTERFACE_ENTRY_FUNCTION, "f", address_of(&some_function), 0},
        {INTERFACE_ENTRY_PROPERTY, "p", tq_word_from_token(5), 2},
    };
    interface_entry theirs[1] = {{INTERFACE_ENTRY_FUNCTION, "f", address_of(&other_function), 0}};
    ZEB_register_interface(provider, "A", 2, mine);
    ZEB_register_interface(other, "A", 1, theirs);

    EXPECT_EQ(reinterpret_cast<void *>(&some_function), ktr_find_function(provider, "A", "f"));
    EXPECT_EQ(reinterpret_cast<void *>(&other_function), ktr_find_function(other, "A", "f"));
    EXPECT_EQ(nullptr, ktr_find_function(provider, "A", "p"));
    EXPECT_EQ(nullptr, ktr_find_function(provider, "B", "f"));
    EXPECT_FALSE(ktr_find_property(provider, "A", "f", nullptr, nullptr));
    EXPECT_FALSE(ktr_find_property(other, "A", "p", nullptr, nullptr));
    EXPECT_EQ(2u, ktr_registered_count(provider));
    EXPECT_EQ(1u, ktr_registered_count(other));

    char interface_name[KTR_NAME_MAX];
    ktr_entry e;
    ASSERT_TRUE(ktr_registered_entry(provider, 1, interface_name, &e));
    EXPECT_STREQ("A", interface_name);
    EXPECT_STREQ("p", e.name);
    EXPECT_FALSE(ktr_registered_entry(provider, 2, interface_name, &e));
}

TEST_F(Broker, UnregisterIsLoggedAndRemovesOnlyThatProvider) {
    interface_entry one[1] = {{INTERFACE_ENTRY_FUNCTION, "f", address_of(&some_function), 0}};
    ZEB_register_interface(provider, "A", 1, one);
    ZEB_register_interface(provider, "B", 1, one);
    ZEB_register_interface(other, "A", 1, one);
    // Clears the log of the three registrations, so the unregister call becomes call 0. The
    // registrations themselves stay, as the counts below show.
    ktr_broker_reset_log();

    ZEB_unregister_interface(provider, nullptr, 0, nullptr);
    ktr_call call;
    ASSERT_EQ(1u, ktr_broker_call_count());
    ASSERT_TRUE(ktr_broker_call(0, &call));
    EXPECT_EQ(1u, call.is_unregister);
    EXPECT_EQ(provider, call.provider);
    EXPECT_EQ(1u, call.name_was_null);
    EXPECT_EQ(0u, call.count);
    EXPECT_EQ(1u, call.entries_were_null);
    // One call removed both "A" and "B": with a null name, everything of that provider goes.
    EXPECT_EQ(0u, ktr_registered_count(provider));
    EXPECT_EQ(1u, ktr_registered_count(other));

    // Arguments other than (provider, 0, 0, 0) are logged as they came.
    ZEB_unregister_interface(other, "A", 1, one);
    ASSERT_TRUE(ktr_broker_call(1, &call));
    EXPECT_EQ(0u, call.name_was_null);
    EXPECT_STREQ("A", call.interface_name);
    EXPECT_EQ(1u, call.count);
    EXPECT_EQ(0u, call.entries_were_null);
    EXPECT_EQ(0u, ktr_registered_count(other));
}

// The first three entries are a null name, an unknown kind 7 and a function with a nonzero value
// type. The fourth is valid and is registered even though the call as a whole returns 0. The log
// therefore holds four entries and the table one.
TEST_F(Broker, MalformedEntriesAreLoggedButNotRegistered) {
    interface_entry entries[4] = {
        {INTERFACE_ENTRY_FUNCTION, nullptr, address_of(&some_function), 0},
        {7, "odd kind", 0, 0},
        {INTERFACE_ENTRY_FUNCTION, "typed function", address_of(&some_function), 2},
        {INTERFACE_ENTRY_PROPERTY, "good", tq_word_from_token(1), 2},
    };
    EXPECT_EQ(0u, ZEB_register_interface(provider, "A", 4, entries));
    EXPECT_EQ(4u, ktr_broker_entry_count());
    ktr_entry e;
    ASSERT_TRUE(ktr_broker_entry(0, &e));
    EXPECT_EQ(1u, e.name_was_null);
    EXPECT_EQ(1u, ktr_registered_count(provider));

    // entries + 3 is the valid entry, which leaves the null interface name as the only reason for
    // the call to fail.
    EXPECT_EQ(0u, ZEB_register_interface(provider, nullptr, 1, entries + 3));
    EXPECT_EQ(0u, ZEB_register_interface(provider, "A", 1, nullptr));
    ktr_call call;
    // Call 2 is the one with the null array, after the mixed registration and the null interface
    // name. It is logged with nothing copied, although it announced one entry.
    ASSERT_TRUE(ktr_broker_call(2, &call));
    EXPECT_EQ(1u, call.entries_were_null);
    EXPECT_EQ(0u, call.copied);
    EXPECT_EQ(1u, ktr_registered_count(provider));
}

// The kept name is KTR_NAME_MAX - 1 characters long, which leaves room for the terminator. The
// call returns 0, so a cut name is reported to the caller as well as flagged in the log.
TEST_F(Broker, OverlongNamesAreCutAndFlagged) {
    std::string long_name(KTR_NAME_MAX + 10, 'n');
    interface_entry entries[1] = {{INTERFACE_ENTRY_PROPERTY, long_name.c_str(), 1, 2}};
    EXPECT_EQ(0u, ZEB_register_interface(provider, "A", 1, entries));
    ktr_entry e;
    ASSERT_TRUE(ktr_broker_entry(0, &e));
    EXPECT_EQ(1u, e.name_was_cut);
    EXPECT_EQ(KTR_NAME_MAX - 1, std::strlen(e.name));
}

}  // namespace

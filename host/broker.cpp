// The interface broker: ZEB_register_interface and ZEB_unregister_interface,
// a log of every call, and lookup of what each provider has registered.
//
// The plug-in's entry array lives only during the call, so everything is
// copied at once: the interface name, the count and each entry with its
// name text. Only function addresses are kept as they are.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/ktr32.h"

namespace {

struct registration {
    tq_word provider;
    std::string interface_name;
    ktr_entry entry;
};

struct broker_state {
    std::mutex lock;
    std::vector<ktr_call> calls;
    std::vector<ktr_entry> entries;     // the log's copies, all calls
    std::vector<registration> current;  // what stands registered now
};

broker_state &state() {
    static broker_state s;
    return s;
}

// Copies a NUL-terminated text into a fixed field; returns 1 when it was cut.
uint32_t copy_name(char (&field)[KTR_NAME_MAX], const char *text) {
    std::memset(field, 0, sizeof field);
    if (text == nullptr) return 0;
    size_t length = strnlen(text, KTR_NAME_MAX);
    if (length == KTR_NAME_MAX) {
        std::memcpy(field, text, KTR_NAME_MAX - 1);
        return 1;
    }
    std::memcpy(field, text, length);
    return 0;
}

ktr_entry copy_entry(const interface_entry &source) {
    ktr_entry e{};
    e.kind = source.kind;
    e.name_was_null = source.name == nullptr;
    e.name_was_cut = copy_name(e.name, source.name);
    e.target = source.target;
    e.value_type = source.value_type;
    return e;
}

// Records one call and its entries; returns the record.
ktr_call &record_call(broker_state &s, uint32_t is_unregister, tq_word provider, const char *name,
                      uint32_t count, const interface_entry *entries) {
    ktr_call call{};
    call.is_unregister = is_unregister;
    call.provider = provider;
    call.name_was_null = name == nullptr;
    call.name_was_cut = copy_name(call.interface_name, name);
    call.count = count;
    call.entries_were_null = entries == nullptr;
    call.first_entry = static_cast<uint32_t>(s.entries.size());
    if (entries != nullptr) {
        call.copied = count < KTR_ENTRIES_MAX ? count : KTR_ENTRIES_MAX;
        for (uint32_t i = 0; i < call.copied; ++i) s.entries.push_back(copy_entry(entries[i]));
    }
    s.calls.push_back(call);
    return s.calls.back();
}

bool well_formed(const ktr_entry &e) {
    if (e.name_was_null || e.name_was_cut) return false;
    if (e.kind == INTERFACE_ENTRY_FUNCTION) return e.target != 0 && e.value_type == 0;
    return e.kind == INTERFACE_ENTRY_PROPERTY;
}

const registration *find(const broker_state &s, tq_word provider, const char *interface_name,
                         const char *name, tq_word kind) {
    for (const registration &r : s.current) {
        if (r.provider == provider && r.entry.kind == kind && r.interface_name == interface_name &&
            std::strcmp(r.entry.name, name) == 0)
            return &r;
    }
    return nullptr;
}

template <typename Predicate>
void remove_where(std::vector<registration> &list, Predicate matches) {
    list.erase(std::remove_if(list.begin(), list.end(), matches), list.end());
}

}  // namespace

namespace ktr {

uint32_t forget_provider(tq_word provider) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    size_t before = s.current.size();
    remove_where(s.current, [&](const registration &r) { return r.provider == provider; });
    return static_cast<uint32_t>(before - s.current.size());
}

}  // namespace ktr

extern "C" {

// Returns 1 when every entry was taken, 0 when the call was malformed (no
// name, entries missing, or an entry with no name, an unknown kind, or a
// function without an address or with a value type). Malformed entries are
// logged but not registered.
KTR_API tq_word TQ_CALL ZEB_register_interface(tq_word provider, const char *name, uint32_t count,
                                               const interface_entry *entries) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const ktr_call &call = record_call(s, 0, provider, name, count, entries);
    bool ok = !call.name_was_null && !call.name_was_cut &&
              (count == 0 || !call.entries_were_null) && call.copied == count;
    if (call.name_was_null) {
        ktr::report("register: interface name is null (provider %#llx)",
                    static_cast<unsigned long long>(provider));
        return 0;
    }
    for (uint32_t i = 0; i < call.copied; ++i) {
        const ktr_entry &e = s.entries[call.first_entry + i];
        if (!well_formed(e)) {
            ok = false;
            ktr::report("register: malformed entry %u of \"%s\"", i, call.interface_name);
            continue;
        }
        s.current.push_back(registration{provider, call.interface_name, e});
    }
    return ok ? 1 : 0;
}

// With a null name removes everything `provider` registered; with a name,
// only that interface. Every call is logged with its arguments.
KTR_API tq_word TQ_CALL ZEB_unregister_interface(tq_word provider, const char *name, uint32_t count,
                                                 const interface_entry *entries) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const ktr_call &call = record_call(s, 1, provider, name, count, entries);
    std::string interface_name = call.interface_name;
    bool all = call.name_was_null;
    remove_where(s.current, [&](const registration &r) {
        return r.provider == provider && (all || r.interface_name == interface_name);
    });
    return 1;
}

KTR_API uint32_t ktr_broker_call_count(void) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return static_cast<uint32_t>(s.calls.size());
}

KTR_API int ktr_broker_call(uint32_t index, ktr_call *out) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (index >= s.calls.size()) return 0;
    *out = s.calls[index];
    return 1;
}

KTR_API uint32_t ktr_broker_entry_count(void) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return static_cast<uint32_t>(s.entries.size());
}

KTR_API int ktr_broker_entry(uint32_t index, ktr_entry *out) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (index >= s.entries.size()) return 0;
    *out = s.entries[index];
    return 1;
}

KTR_API void ktr_broker_reset_log(void) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.calls.clear();
    s.entries.clear();
}

KTR_API void *ktr_find_function(tq_word provider, const char *interface_name, const char *name) {
    if (interface_name == nullptr || name == nullptr) return nullptr;
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const registration *r = find(s, provider, interface_name, name, INTERFACE_ENTRY_FUNCTION);
    return r ? reinterpret_cast<void *>(r->entry.target) : nullptr;
}

KTR_API int ktr_find_property(tq_word provider, const char *interface_name, const char *name,
                              int32_t *token, uint32_t *value_type) {
    if (interface_name == nullptr || name == nullptr) return 0;
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const registration *r = find(s, provider, interface_name, name, INTERFACE_ENTRY_PROPERTY);
    if (r == nullptr) return 0;
    if (token) *token = static_cast<int32_t>(r->entry.target);
    if (value_type) *value_type = static_cast<uint32_t>(r->entry.value_type);
    return 1;
}

KTR_API uint32_t ktr_registered_count(tq_word provider) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    uint32_t n = 0;
    for (const registration &r : s.current) n += r.provider == provider;
    return n;
}

KTR_API int ktr_registered_entry(tq_word provider, uint32_t index,
                                 char interface_name[KTR_NAME_MAX], ktr_entry *out) {
    broker_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    for (const registration &r : s.current) {
        if (r.provider != provider) continue;
        if (index-- != 0) continue;
        if (interface_name) {
            std::memset(interface_name, 0, KTR_NAME_MAX);
            std::memcpy(interface_name, r.interface_name.data(), r.interface_name.size());
        }
        if (out) *out = r.entry;
        return 1;
    }
    return 0;
}

}  // extern "C"

// Node names to node numbers: a flat open-addressing table. A description
// looks up every node reference by name while it is built, and a map looks
// up features by name; a node-based hash map spent most of that time
// following pointers to scattered nodes. Here one probe reads one slot,
// and a name is compared only when its hash matches.
#ifndef OVRA_GENAPI_NAMEINDEX_H
#define OVRA_GENAPI_NAMEINDEX_H

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace GenApi_3_0 {
namespace detail {

// Equality of two names, compared here rather than in a call to memcmp:
// element and node names are a few words long, and looking them up is most
// of what building a description does.
inline bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y)
            return false;
    }
    for (; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

class CNameIndex
{
public:
    // Room for `count` names without growing.
    void Reserve(size_t count)
    {
        size_t slots = 16;
        while (slots < count * 2)
            slots *= 2;
        if (slots > m_slots.size())
            Rehash(slots);
    }

    // False when the name is there already. The name's text must outlive the index.
    bool Insert(std::string_view name, int32_t index)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        const uint32_t hash = Hash(name);
        for (size_t i = First(hash);; i = Next(i)) {
            SSlot& slot = m_slots[i];
            if (slot.index < 0) {
                slot = SSlot{name, hash, index};
                ++m_count;
                return true;
            }
            if (slot.hash == hash && SameName(slot.name, name))
                return false;
        }
    }

    // -1 for a name that is not there.
    int32_t Find(std::string_view name) const
    {
        if (m_slots.empty())
            return -1;
        const uint32_t hash = Hash(name);
        for (size_t i = First(hash);; i = Next(i)) {
            const SSlot& slot = m_slots[i];
            if (slot.index < 0)
                return -1;
            if (slot.hash == hash && SameName(slot.name, name))
                return slot.index;
        }
    }

private:
    struct SSlot
    {
        std::string_view name;
        uint32_t hash = 0;
        int32_t index = -1; // -1: empty
    };

    // Eight bytes per step: node names run to twenty characters and more, and
    // a byte-at-a-time hash made every lookup wait on a chain of multiplies.
    static uint32_t Hash(std::string_view name)
    {
        const char* p = name.data();
        size_t left = name.size();
        uint64_t h = 0x9E3779B97F4A7C15ull ^ left;
        for (; left >= 8; p += 8, left -= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        uint64_t tail = 0;
        for (size_t i = 0; i < left; ++i)
            tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

    size_t First(uint32_t hash) const { return static_cast<uint32_t>(hash * 0x9E3779B1u) >> m_shift; }
    size_t Next(size_t i) const { return (i + 1) & (m_slots.size() - 1); }

    // `slots` is a power of two, at least twice the names held.
    void Rehash(size_t slots)
    {
        std::vector<SSlot> old;
        old.swap(m_slots);
        m_slots.resize(slots);
        m_shift = 32;
        for (size_t n = slots; n > 1; n /= 2)
            --m_shift;
        for (const SSlot& slot : old) {
            if (slot.index < 0)
                continue;
            size_t i = First(slot.hash);
            while (m_slots[i].index >= 0)
                i = Next(i);
            m_slots[i] = slot;
        }
    }

    std::vector<SSlot> m_slots; // at most half full, so every probe sequence ends at an empty slot
    size_t m_count = 0;
    unsigned m_shift = 32;
};

} // namespace detail
} // namespace GenApi_3_0

#endif
